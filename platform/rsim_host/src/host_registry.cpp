#include "host_registry.h"

namespace tavo::rsim_host {

void Registry::SetDeleteObject(DeleteObjectFn fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    delete_object_ = fn;
}

RshCallbackHandle Registry::Add(Event event, RshCallbackRef cb,
                                const std::shared_ptr<Node> &owner) {
    if (!owner || cb.id == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    RshCallbackHandle h = next_++;
    registrations_[h] = Registration{event, cb, owner};
    return h;
}

void Registry::DeleteObject(RshCallbackId id) {
    DeleteObjectFn fn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fn = delete_object_;
        ++deleted_objects_;
    }
    if (fn) fn(id);
}

bool Registry::Remove(Event event, RshCallbackHandle handle, const Node *owner) {
    RshCallbackId id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = registrations_.find(handle);
        if (it == registrations_.end() || it->second.event != event ||
            it->second.owner.lock().get() != owner)
            return false;
        id = it->second.callback.id;
        registrations_.erase(it);
    }
    DeleteObject(id);
    return true;
}

std::vector<RshCallbackRef> Registry::For(Event event, const Node *owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RshCallbackRef> out;
    for (auto &[h, r] : registrations_) {
        if (r.event != event) continue;
        if (owner && r.owner.lock().get() != owner) continue;
        out.push_back(r.callback);
    }
    return out;
}

size_t Registry::DropAll() {
    std::vector<RshCallbackId> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[h, r] : registrations_) ids.push_back(r.callback.id);
        registrations_.clear();
    }
    for (RshCallbackId id : ids) DeleteObject(id);
    return ids.size();
}

size_t Registry::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_.size();
}

size_t Registry::DeletedObjects() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleted_objects_;
}

}  // namespace tavo::rsim_host
