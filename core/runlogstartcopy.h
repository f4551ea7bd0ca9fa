#pragma once
// The lines of the start, until the writer thread takes them over, kept a
// second time where a handler of a fatal signal reaches them without a lock
// or an allocation: a program that crashes while it starts (its writer
// process waits for the program to be up) still leaves them in its log.
// Appended under the queue's mutex; read by the handler, which writes them
// to the file itself. Whichever of the two claims them first (the writer
// thread before its first write, or the handler) alone writes them.
// The run log's own part (debuglog.cpp uses it).
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class RunLogStartCopy
{
public:
    enum State { Kept, Taken, Crashed };

    explicit RunLogStartCopy(const QString &path);

    void append(const QByteArray &text);
    // The writer thread takes the lines over; false when a crash took them
    // (the process ends, and they must not be written twice).
    bool takeOver();
    // In the handler of a fatal signal: the lines kept so far to the file,
    // unless the writer thread took them over already.
    void writeAtCrash(int stallLimitMs);

private:
    struct Block
    {
        explicit Block(std::size_t size) : data(new char[size]), capacity(size) {}
        std::unique_ptr<char[]> data;
        const std::size_t capacity;
        std::atomic<std::size_t> used{0};
    };

    static void writeTo(const char *path, const char *data, std::size_t size);

    const QByteArray m_path;
    std::atomic<int> m_state{Kept};
    std::atomic<Block *> m_block{nullptr};
    std::vector<std::unique_ptr<Block>> m_blocks;
};

// The fatal signals whose action is the default one write the copy before
// the process ends by them; released, they get the default action back.
void handleFatalSignals(RunLogStartCopy *copy);
void releaseFatalSignals(RunLogStartCopy *copy);
