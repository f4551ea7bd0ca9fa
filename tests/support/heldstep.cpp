#include "support/heldstep.h"

#include "atomicfile/atomicfile.h"
#include "support/testkit.h"

#include <QElapsedTimer>
#include <QThread>

namespace KorvelTest {

HeldStep::HeldStep(const QString &pathPart)
{
    AtomicFile::Steps::setHook([this, pathPart](AtomicFile::Steps::Kind, const QString &path) {
        if (path.contains(pathPart) && !m_held.exchange(true)) {
            QElapsedTimer waited;
            waited.start();
            while (!m_let && waited.elapsed() < kWaitMs)
                QThread::msleep(1);
            return m_error.load();
        }
        return 0;
    });
}

HeldStep::~HeldStep()
{
    m_let = true;
    AtomicFile::Steps::setHook({});
}

}  // namespace KorvelTest
