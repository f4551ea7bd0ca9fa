#include "support/heldstep.h"

#include "atomicfile/atomicfile.h"
#include "support/testkit.h"

#include <QElapsedTimer>
#include <QThread>

namespace KorvelTest {

HeldStep::HeldStep(const QString &pathPart)
    : m_state(std::make_shared<State>())
{
    // The door calls a copy of its hook outside its lock: a call may still be
    // under way when this object is gone, so the hook owns what it reads.
    AtomicFile::Steps::setHook([state = m_state, pathPart](AtomicFile::Steps::Kind, const QString &path) {
        if (path.contains(pathPart) && !state->held.exchange(true)) {
            QElapsedTimer waited;
            waited.start();
            while (!state->let && waited.elapsed() < kWaitMs)
                QThread::msleep(1);
            return state->error.load();
        }
        return 0;
    });
}

HeldStep::~HeldStep()
{
    m_state->let = true;
    AtomicFile::Steps::setHook({});
}

}  // namespace KorvelTest
