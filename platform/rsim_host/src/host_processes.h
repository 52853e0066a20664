// The plug-in's outside processes as its OS link reports them: the command
// lines the host refuses, each process started, terminated and closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rsim_host/host.h"

namespace tavo::rsim_host {

class ProcessTable {
public:
    // changed runs after every change, outside the table's lock.
    ProcessTable(const StandInHost::Options &options, std::function<void()> changed);

    // What the link reports, on the plug-in's threads. Refuse says whether
    // the creation of that command line fails before the system is asked.
    bool Refuse(const wchar_t *command_line);
    void Created(const wchar_t *command_line, const wchar_t *program, const wchar_t *started,
                 const char *environment, size_t size, uint32_t id);
    void Terminated(uint32_t id);
    void Closed(uint32_t id);

    std::vector<ProcessView> Processes() const;
    std::vector<std::string> Refused() const;
    std::vector<uint32_t> Terminations() const;

private:
    void Change(const std::function<void()> &change);
    // The latest record of that id not closed yet.
    ProcessView *Of(uint32_t id);

    const std::function<bool(const std::string &)> refuse_;
    const bool echo_;
    const std::function<void()> changed_;
    // Everything below is guarded by mutex_.
    mutable std::mutex mutex_;
    std::vector<ProcessView> processes_;
    std::vector<std::string> refused_;
    std::vector<uint32_t> terminations_;
};

}  // namespace tavo::rsim_host
