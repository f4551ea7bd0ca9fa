#pragma once
// Why a change of a stored item (a rename, a delete) failed, for the box
// that tells it: every such box names the item and the reason.
#include <QString>

namespace ChangeReason {

// From the errno the change left: the system's words, a name that is taken
// said so, and a plain word where the system left none.
QString of(int err);
// A failure box's text: what failed, then the item and why.
QString boxText(const QString &text, const QString &path, const QString &reason);

}  // namespace ChangeReason
