// The plug-in's registrations with the host: each function object the
// plug-in registered for an event of a host object, under the handle the
// host gave it, and the freeing of those objects in the plug-in
// (CPPAPIDeleteObject) when they are unregistered or dropped.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rsh/rsh_host.h"

namespace tavo::rsim_host {

struct Node;

enum class Event { AbleMenus, Click, JoystickButton, JoystickMove, WorldMove, AfterMove };

class Registry {
public:
    // Drops a function object in the plug-in.
    using DeleteObjectFn = void (*)(RshCallbackId);
    void SetDeleteObject(DeleteObjectFn fn);

    // The handle of a new registration; 0, and nothing registered, without
    // an owner or a function object.
    RshCallbackHandle Add(Event event, RshCallbackRef cb, const std::shared_ptr<Node> &owner);
    // Removes the registration of that event and owner and frees its
    // function object; false, and nothing removed, for any other handle.
    bool Remove(Event event, RshCallbackHandle handle, const Node *owner);
    // The function objects registered for an event (of that owner, unless
    // null), in registration order.
    std::vector<RshCallbackRef> For(Event event, const Node *owner = nullptr) const;
    // Drops every registration, freeing the function objects.
    size_t DropAll();

    size_t Count() const;
    size_t DeletedObjects() const;

private:
    struct Registration {
        Event event;
        RshCallbackRef callback;
        std::weak_ptr<Node> owner;
    };
    // Called without the lock: the plug-in runs.
    void DeleteObject(RshCallbackId id);

    // Everything below is guarded by mutex_.
    mutable std::mutex mutex_;
    std::map<RshCallbackHandle, Registration> registrations_;
    RshCallbackHandle next_ = 1;
    size_t deleted_objects_ = 0;
    DeleteObjectFn delete_object_ = nullptr;
};

}  // namespace tavo::rsim_host
