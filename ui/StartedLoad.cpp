#include "StartedLoad.h"

#include "ScriptFile.h"
#include "WorkerThread.h"

#include <QFileInfo>

#include <Qsci/qsciscintillabase.h>

#include <chrono>
#include <new>
#include <system_error>

std::unique_ptr<StartedLoad> StartedLoad::begin(const QString& path)
{
    if (!scriptfile::nameProblem(path).isEmpty() || !scriptfile::isFile(path))
        return nullptr;
    const qsizetype size = QFileInfo(path).size();
    if (size > scriptfile::Capacity)
        return nullptr;
    // What fails here (no memory, no thread) is for Load File to find again and say.
    try {
        std::unique_ptr<StartedLoad> load(new StartedLoad(path, size));
        load->m_thread = std::make_unique<WorkerThread>(
            [raw = load.get()] {
                raw->m_text.emplace(OutputArea::newTextBy(*raw->m_maker, raw->m_room));
                raw->m_loaded = loadText(raw->m_path, raw->m_progress, raw->sink());
            },
            [raw = load.get()] {
                const std::lock_guard lock(raw->m_mutex);
                raw->m_done = true;
                raw->m_ended.notify_all();
            });
        return load;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;
    }
}

StartedLoad::StartedLoad(const QString& path, qsizetype size)
    : m_path(path), m_room(size), m_maker(std::make_unique<QsciScintillaBase>())
{
}

StartedLoad::~StartedLoad()
{
    m_progress.cancel();
    m_thread.reset();
    m_maker.reset();
}

// The text made first, for the first text begun that fits it; any other asks for Load File to read the
// file itself, and takes nothing more.
TextSink StartedLoad::sink()
{
    return {[this](qsizetype size) {
                if (m_textTaken || size > m_room || !m_text) {
                    m_readAgain = true;
                    m_text.reset();
                    return false;
                }
                m_textTaken = true;
                return !m_text->failed();
            },
        [this](QByteArrayView bytes) { return m_text && !m_readAgain && m_text->append(bytes); },
        [this] {
            m_text.reset();
            m_readAgain = true;
        }};
}

bool StartedLoad::finish(Progress& progress, LoadedText& loaded, std::optional<OutputArea::NewText>& text)
{
    {
        std::unique_lock lock(m_mutex);
        while (!m_ended.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_done; }))
            if (progress.cancelled())
                m_progress.cancel();
    }
    m_thread->join();
    if (m_readAgain || !m_textTaken)
        return false;
    loaded = m_loaded;
    text = std::move(m_text);
    return true;
}
