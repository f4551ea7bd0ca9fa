#pragma once
// During a flight, Stop and Come Home stay in reach whatever the program
// shows. Every box, question, chooser, dialog and wizard runs its own modal
// loop (exec), and the toolkit's modality would leave every other window
// dead meanwhile, the flight's controls with them. So a modal window shown
// while a flight is under way blocks nothing at the toolkit's level;
// instead this filter keeps it modal for all input but that to the flight's
// controls (mouse, wheel, keys, shortcuts, context menus, drops and the
// window manager's close of the windows below it are swallowed), and where
// it covers one of those controls a stand-in of the control stands over it,
// at the control's place, and passes the clicks on. The code after exec()
// still waits for the answer; keys reach the box, and the run log gets its
// lines as before.
#include <functional>

class QObject;
class QWidget;

namespace FlightReach {

// Whether a flight is under way, as source (a link) knows it from the
// aircraft. One source saying so is enough; a source destroyed counts as
// saying no. Modal windows that already stand when a flight begins are
// taken over too. Once a window was taken over, it stays so until it hides,
// also when the flight ends meanwhile.
void setUnderWay(const QObject *source, bool underWay);
bool underWay();

// A flight control, in reach through the modal windows taken over while it
// is visible, enabled and live() says so (always, when not given).
// Forgotten when it is destroyed.
void addControl(QWidget *control, std::function<bool()> live = {});

}  // namespace FlightReach
