#pragma once
// A page of a window that scrolls where the window is smaller than the page
// (a small screen, a large font) instead of being squeezed or cut; the
// window's buttons stay outside it, always in reach.
#include <QScrollArea>

namespace ScrollPage {

// A frameless scroll area holding content, which takes the room the window
// gives it and scrolls only where that is less than it needs. It asks for
// the content's whole size, so the window opens showing all of it where
// the screen has the room.
QScrollArea *around(QWidget *content, QWidget *parent = nullptr);

}  // namespace ScrollPage
