// The plug-ins' outside processes: the platform library's process trees,
// with the attached OS link told of each step.
#include "os_internal.h"
#include "rsim_common/os_process.h"

namespace tavo::rsim::os {

namespace {
constexpr char kTether[] = "tavo-rsim-tether";
}

// The record is reset before anything can fail, so a refused start never leaves the caller with
// the ids of an earlier process. The link is asked first: on refusal nothing is started and an
// error is set for the caller to read.
bool CreateOutsideProcess(const std::wstring &command_line, const char *environment,
                          size_t environment_size, ProcessInformation *info) {
    *info = ProcessInformation{};
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->refuse_process && link->refuse_process(link->ctx, command_line.c_str())) {
        tavo::os::set_refused_error();
        return false;
    }
    tavo::os::StartedTree started;
    if (!tavo::os::start_tree(command_line, environment, environment_size, kTether, info, &started))
        return false;
    if (link && link->process_created)
        link->process_created(
            link->ctx, command_line.c_str(),
            started.program_named ? started.program.c_str() : nullptr, started.command_line.c_str(),
            started.own_environment ? started.environment.data() : nullptr,
            started.own_environment ? started.environment.size() : 0, info->process_id);
    return true;
}

void WaitForProcessEnd(ProcessInformation *info) { tavo::os::wait_tree(info); }

// Ending the tree does not close the record: CloseProcessInformation must still follow. An empty
// record is skipped without a report.
void TerminateProcessTree(ProcessInformation *info, uint32_t exit_code) {
    if (info->Empty()) return;
    tavo::os::end_tree(info, exit_code);
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->process_terminated) link->process_terminated(link->ctx, info->process_id);
}

void CloseProcessInformation(ProcessInformation *info) {
    if (info->Empty()) return;
    // The id is copied first, so the report does not depend on what close_tree leaves in the
    // record.
    uint32_t id = info->process_id;
    tavo::os::close_tree(info);
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->process_closed) link->process_closed(link->ctx, id);
}

}  // namespace tavo::rsim::os
