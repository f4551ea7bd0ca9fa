#pragma once
// Holds the first step of the door (a create, a write, a rename ...) on a
// path containing a given text, in whatever thread takes it, until the test
// lets it go (or makes it fail): so a test can act while a save is under
// way, at a known point.
// Let go at the latest after the kit's longest wait; the hook ends with the
// object.
#include <QString>

#include <atomic>
#include <memory>

namespace KorvelTest {

class HeldStep {
public:
    explicit HeldStep(const QString &pathPart);
    ~HeldStep();
    HeldStep(const HeldStep &) = delete;
    HeldStep &operator=(const HeldStep &) = delete;

    // Whether a step was held (it may be waiting still).
    bool held() const { return m_state->held; }
    void let() { m_state->let = true; }
    // Lets it go failing with the errno value given, as though the system
    // had refused it (a full disk, a pulled stick).
    void fail(int error)
    {
        m_state->error = error;
        m_state->let = true;
    }

private:
    struct State {
        std::atomic<bool> held{false};
        std::atomic<bool> let{false};
        std::atomic<int> error{0};
    };
    std::shared_ptr<State> m_state;
};

}  // namespace KorvelTest
