#pragma once

// Load File of the script named on the command line, begun before the window is built, so that making
// room for the text and reading the file go on while the window starts. It reads as Load File does
// (loadText), into a text made first for the file's size; a file whose text needs another size (one read
// as windows-1252) is left to Load File itself, which reads it again.

#include "OutputArea.h"
#include "Progress.h"
#include "TextActions.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QsciScintillaBase;
class WorkerThread;

class StartedLoad {
public:
    // The load begun, or none: a name Load File refuses before it reads, no thread to read on.
    static std::unique_ptr<StartedLoad> begin(const QString& path);
    // Asks the reading to stop and waits for it; on the window's thread.
    ~StartedLoad();
    StartedLoad(const StartedLoad&) = delete;
    StartedLoad& operator=(const StartedLoad&) = delete;

    const QString& path() const { return m_path; }

    // Waits for the reading as the work of Load File's progress box, passing on its Cancel, and hands over
    // what it read; what the reading threw is thrown here. False when Load File is to read the file itself.
    bool finish(Progress& progress, LoadedText& loaded, std::optional<OutputArea::NewText>& text);

private:
    StartedLoad(const QString& path, qsizetype size);
    TextSink sink();

    const QString m_path;
    const qsizetype m_room; // what the text made first is made for
    std::unique_ptr<QsciScintillaBase> m_maker; // makes it, on the reading thread
    std::optional<OutputArea::NewText> m_text;
    bool m_textTaken = false;
    bool m_readAgain = false; // the text made beforehand did not fit
    LoadedText m_loaded;
    Progress m_progress;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::unique_ptr<WorkerThread> m_thread;
};
