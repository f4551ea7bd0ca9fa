#pragma once
// Qt's INI file of earlier versions of the programs, read once through Qt's
// own reader when this version's settings file does not exist yet.
#include <QString>
#include <QVariantMap>

#include "settings/settingsstore.h"

// The values of the INI file at file, whose bytes (read whole) are given.
// That version's writer could leave the
// file empty or cut off (a flush that failed unseen), and a crash can fill
// a stretch of it with NUL bytes: the values of the lines so hit are not
// taken, and the damage is described.
SettingsStore::Damage readLegacyIni(const QString &file, const QByteArray &bytes, QVariantMap *values);
