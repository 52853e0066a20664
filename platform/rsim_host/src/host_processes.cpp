#include "host_processes.h"

#include <cstdio>

#include "rsh/rsh_text.h"

namespace tavo::rsim_host {

ProcessTable::ProcessTable(const StandInHost::Options &options, std::function<void()> changed)
    : refuse_(options.refuse_process),
      echo_(options.echo_processes),
      changed_(std::move(changed)) {}

void ProcessTable::Change(const std::function<void()> &change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    if (changed_) changed_();
}

ProcessView *ProcessTable::Of(uint32_t id) {
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it)
        if (it->process_id == id && !it->closed) return &*it;
    return nullptr;
}

bool ProcessTable::Refuse(const wchar_t *command_line) {
    std::string line = RshNarrow(command_line ? command_line : L"");
    if (!refuse_ || !refuse_(line)) return false;
    if (echo_) {
        std::printf("process refused: %s\n", line.c_str());
        std::fflush(stdout);
    }
    Change([&] { refused_.push_back(line); });
    return true;
}

void ProcessTable::Created(const wchar_t *command_line, const wchar_t *program,
                           const wchar_t *started, const char *environment, size_t size,
                           uint32_t id) {
    ProcessView v;
    v.command_line = RshNarrow(command_line ? command_line : L"");
    v.program = program ? RshNarrow(program) : std::string();
    v.started = RshNarrow(started ? started : L"");
    v.has_environment = environment != nullptr;
    v.environment_size = environment ? size : 0;
    for (size_t i = 0; environment && i < size && environment[i] != '\0';) {
        size_t end = i;
        while (end < size && environment[end] != '\0') ++end;
        v.environment.emplace_back(environment + i, end - i);
        i = end + 1;
    }
    v.process_id = id;
    if (echo_) {
        std::string env;
        for (auto &e : v.environment) env += (env.empty() ? "" : "; ") + e;
        std::printf("process %u started: %s%s%s\n", unsigned(id), v.started.c_str(),
                    v.has_environment ? " | environment: " : "", env.c_str());
        std::fflush(stdout);
    }
    Change([&] { processes_.push_back(v); });
}

void ProcessTable::Terminated(uint32_t id) {
    if (echo_) {
        std::printf("process %u terminated\n", unsigned(id));
        std::fflush(stdout);
    }
    Change([&] {
        terminations_.push_back(id);
        if (ProcessView *v = Of(id)) v->terminated = true;
    });
}

void ProcessTable::Closed(uint32_t id) {
    Change([&] {
        if (ProcessView *v = Of(id)) v->closed = true;
    });
}

std::vector<ProcessView> ProcessTable::Processes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return processes_;
}

std::vector<std::string> ProcessTable::Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

std::vector<uint32_t> ProcessTable::Terminations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminations_;
}

}  // namespace tavo::rsim_host
