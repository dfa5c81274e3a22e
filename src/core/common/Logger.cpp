#include "Logger.h"

#include <QDateTime>
#include <QFile>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kaleidra {

namespace {
// Lines are formatted on the caller's thread and written by one writer thread, so
// the UI thread never waits on the terminal or the disk. The queue is bounded: a
// caller that outruns the disk waits instead of losing lines.
constexpr std::size_t kQueueLimit = 16384;
// A line after a quiet spell is written at once; while lines keep coming (the
// last write was less than this ago) the writer lets them gather for this long:
// one write and one wake-up per burst rather than per line, which costs more
// than the line itself.
constexpr std::chrono::milliseconds kGather{20};

// Set on the writer thread: a line logged from there (a warning raised while
// writing) must neither wait on its own queue nor take the file lock again.
thread_local bool onWriterThread = false;

struct QueuedLine {
    QByteArray terminal;  // empty when printing to the terminal is off
    QByteArray file;
};

class LogWriter {
public:
    ~LogWriter() { stop(); }

    void push(QueuedLine line) {
        std::unique_lock lock(mutex_);
        if (onWriterThread) {
            // Raised while writing (the file lock is held): queue it without waiting
            // for space; the writer takes it on its next turn.
            queue_.push_back(std::move(line));
            ++queued_;
            return;
        }
        startLocked();
        spaceFree_.wait(lock, [&] { return queue_.size() < kQueueLimit || stopped_; });
        if (stopped_) {
            // The writer is gone (process exit): write in place, nothing is lost.
            writeBatch({std::move(line)});
            return;
        }
        queue_.push_back(std::move(line));
        ++queued_;
        if (queue_.size() == 1 || queue_.size() == kQueueLimit / 2) workAvailable_.notify_one();
    }

    // Returns once every line queued before the call has been written.
    void flush() {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = queued_;
        if (written_ < target) {
            flushWanted_ = true;
            workAvailable_.notify_one();
        }
        drained_.wait(lock, [&] { return written_ >= target || stopped_; });
    }

    void setPath(const QString& path) {
        flush();
        std::lock_guard lock(fileMutex_);
        file_.close();
        path_ = path;
    }

    QString path() {
        std::lock_guard lock(fileMutex_);
        return path_;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!running_) return;
            running_ = false;
            workAvailable_.notify_all();
            spaceFree_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void startLocked() {
        if (started_) return;
        started_ = true;
        running_ = true;
        thread_ = std::thread([this] { run(); });
        // The writer must be gone before static destruction tears the state down.
        std::atexit([] { Logger::shutdown(); });
    }

    void run() {
        onWriterThread = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [&] { return !queue_.empty() || !running_; });
            if (queue_.empty() && !running_) break;
            if (std::chrono::steady_clock::now() - lastWrite_ < kGather) {
                workAvailable_.wait_for(lock, kGather, [&] { return gatherEnds(); });
            }
            flushWanted_ = false;
            std::deque<QueuedLine> batch;
            batch.swap(queue_);
            spaceFree_.notify_all();
            lock.unlock();
            const std::size_t count = batch.size();
            writeBatch(std::move(batch));
            lock.lock();
            lastWrite_ = std::chrono::steady_clock::now();
            written_ += count;
            drained_.notify_all();
        }
        stopped_ = true;
        drained_.notify_all();
    }

    bool gatherEnds() const { return !running_ || flushWanted_ || queue_.size() >= kQueueLimit / 2; }

    void writeBatch(std::deque<QueuedLine> batch) {
        QByteArray terminal;
        QByteArray file;
        for (const QueuedLine& l : batch) {
            terminal += l.terminal;
            file += l.file;
        }
        if (!terminal.isEmpty()) {
            std::fwrite(terminal.constData(), 1, static_cast<size_t>(terminal.size()), stderr);
            std::fflush(stderr);
        }
        std::lock_guard lock(fileMutex_);
        if (!file_.isOpen()) {
            file_.setFileName(path_);
            if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
        }
        // One append of whole lines: another process appending to the same file
        // never lands inside one of ours.
        if (file_.write(file) != file.size()) {
            // The file may have been removed or locked: try a fresh handle next time.
            file_.close();
        }
    }

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable spaceFree_;
    std::condition_variable drained_;
    std::deque<QueuedLine> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool flushWanted_ = false;  // someone waits in flush(): no gathering
    std::chrono::steady_clock::time_point lastWrite_;
    bool started_ = false;
    bool running_ = false;  // false once asked to stop; the writer still drains the queue
    bool stopped_ = false;  // the writer has drained the queue and ended
    std::thread thread_;

    std::mutex fileMutex_;
    QString path_ = QStringLiteral("logs.txt");
    QFile file_;
};

struct LoggerState {
    std::mutex mutex;
    bool printToStderr = true;
    // Copied on change, not on every printed line.
    std::shared_ptr<const std::map<int, Logger::Listener>> listeners =
        std::make_shared<const std::map<int, Logger::Listener>>();
    int nextListener = 1;
    LogWriter writer;
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    Logger::print(message);
    if (type == QtFatalMsg) {
        Logger::flush();
        std::abort();
    }
}

// "[2026-12-14T23:05:01.123456] " (the microseconds only when not zero), written
// straight into bytes: every logged line pays for it.
void appendTimestampPrefix(QByteArray& out, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const qint64 sinceEpoch = duration_cast<microseconds>(when.time_since_epoch()).count();
    const qint64 seconds = sinceEpoch / 1'000'000;
    const int millis = static_cast<int>(sinceEpoch / 1000 % 1000);
    const int micros = static_cast<int>(sinceEpoch % 1000);

    // Local-time conversion is the costly part: do it once a second.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QByteArray cachedDateTime;
    if (seconds != cachedSecond) {
        cachedSecond = seconds;
        cachedDateTime = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)
                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                             .toLatin1();
    }
    char digits[8];
    const auto putThree = [&digits](int at, int value) {
        digits[at] = char('0' + value / 100);
        digits[at + 1] = char('0' + value / 10 % 10);
        digits[at + 2] = char('0' + value % 10);
    };
    putThree(0, millis);
    int length = 3;
    if (micros != 0) {
        putThree(3, micros);
        length = 6;
    }
    out += '[';
    out += cachedDateTime;
    out += '.';
    out.append(digits, length);
    out += "] ";
}

QByteArray fileLine(const QString& line) {
    QByteArray out;
    out.reserve(40 + line.size());
    appendTimestampPrefix(out, std::chrono::system_clock::now());
    out += line.toUtf8();
    out += '\n';
    return out;
}
}  // namespace

QString Logger::timestampPrefix(std::chrono::system_clock::time_point when) {
    QByteArray prefix;
    appendTimestampPrefix(prefix, when);
    return QString::fromLatin1(prefix);
}

void Logger::logToFile(const QString& line) {
    state().writer.push({QByteArray(), fileLine(line)});
}

void Logger::print(const QString& line) {
    auto& s = state();
    std::shared_ptr<const std::map<int, Listener>> listeners;
    bool toTerminal = false;
    {
        std::lock_guard lock(s.mutex);
        toTerminal = s.printToStderr;
        listeners = s.listeners;
    }
    s.writer.push({toTerminal ? (line + QLatin1Char('\n')).toUtf8() : QByteArray(), fileLine(line)});
    for (const auto& [id, listener] : *listeners) listener(line);
}

void Logger::flush() { state().writer.flush(); }

void Logger::shutdown() { state().writer.stop(); }

void Logger::setLogFilePath(const QString& path) { state().writer.setPath(path); }

QString Logger::logFilePath() { return state().writer.path(); }

void Logger::setPrintToStderr(bool enabled) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.printToStderr = enabled;
}

void Logger::installQtMessageHandler() { qInstallMessageHandler(qtMessageHandler); }

int Logger::addListener(Listener listener) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const int id = s.nextListener++;
    auto updated = std::make_shared<std::map<int, Listener>>(*s.listeners);
    updated->emplace(id, std::move(listener));
    s.listeners = std::move(updated);
    return id;
}

void Logger::removeListener(int id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto updated = std::make_shared<std::map<int, Listener>>(*s.listeners);
    updated->erase(id);
    s.listeners = std::move(updated);
}

QString withoutQuery(const QString& urlOrText) {
    qsizetype cut = urlOrText.size();
    const qsizetype q = urlOrText.indexOf(QLatin1Char('?'));
    const qsizetype h = urlOrText.indexOf(QLatin1Char('#'));
    if (q >= 0) cut = std::min(cut, q);
    if (h >= 0) cut = std::min(cut, h);
    return urlOrText.left(cut);
}

QStringList withoutQueries(const QStringList& arguments) {
    QStringList out;
    out.reserve(arguments.size());
    for (const QString& a : arguments) out.append(withoutQuery(a));
    return out;
}

}  // namespace kaleidra
