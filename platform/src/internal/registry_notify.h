// Registry change notification in this process: requests on key folders, fired by the changes
// any process of the laptop makes there (protocol/registry_store.h says which changes count).
// Internal to the platform layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat::detail {
class EventObject;
}

namespace plat::detail::registry {

// A request fires once: the first matching change below `dir` (the key itself, or with `subtree`
// any key under it) signals it and removes it. `filter` is a mask of REG_NOTIFY_CHANGE_* bits.
// Requests belong to the key handle `owner`; CancelNotifications fires and removes them all (the
// key was closed).
DWORD ArmNotification(std::uint64_t owner, const std::filesystem::path& dir, bool subtree, DWORD filter,
                      std::shared_ptr<EventObject> event);
// The same, but blocks until the change (or the owner is closed). Returns ERROR_SUCCESS.
DWORD WaitForChange(std::uint64_t owner, const std::filesystem::path& dir, bool subtree, DWORD filter);
void CancelNotifications(std::uint64_t owner);

// Requests armed and not yet fired or cancelled (for tests that must know a wait has begun).
PLAT_INTERNAL std::size_t PendingNotifications();

}  // namespace plat::detail::registry
