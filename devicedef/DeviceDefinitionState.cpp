#include "devicedef/DeviceDefinitionState.h"

#include "devicedef/DeviceOperationInterface.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace orvf {

namespace {

// Every thread's own state, for Forget. Never destroyed: variables may go
// during the static destruction at exit.
struct ThreadStates {
    std::mutex mutex;
    std::vector<DeviceDefinitionState*> states;
};

ThreadStates& AllThreadStates() {
    static ThreadStates* const all = new ThreadStates;
    return *all;
}

// Set once any thread's own state holds an entry: until then (the daemon
// always works inside a device's scope) a variable's destruction costs one
// load.
std::atomic<bool> g_thread_state_used{false};

std::size_t HeapOf(const std::unordered_map<const Variableinformation*, std::string>& map) {
    std::size_t bytes = map.bucket_count() * sizeof(void*);
    for (const auto& entry : map) {
        // A node: the pair, the next pointer and the cached hash.
        bytes += sizeof(entry) + 2 * sizeof(void*);
        if (entry.second.capacity() > 15) bytes += entry.second.capacity() + 1;
    }
    return bytes;
}

}  // namespace

thread_local DeviceDefinitionState* DeviceDefinitionState::current_ = nullptr;

DeviceDefinitionState& DeviceDefinitionState::ThreadFallback() {
    struct Own {
        std::mutex guard;
        DeviceDefinitionState state;

        Own() {
            state.guard_ = &guard;
            ThreadStates& all = AllThreadStates();
            const std::lock_guard<std::mutex> lock(all.mutex);
            all.states.push_back(&state);
        }
        ~Own() {
            ThreadStates& all = AllThreadStates();
            const std::lock_guard<std::mutex> lock(all.mutex);
            all.states.erase(std::remove(all.states.begin(), all.states.end(), &state), all.states.end());
        }
    };
    thread_local Own own;
    return own.state;
}

std::unique_lock<std::mutex> DeviceDefinitionState::Lock() const {
    return guard_ != nullptr ? std::unique_lock<std::mutex>(*guard_) : std::unique_lock<std::mutex>();
}

void DeviceDefinitionState::Forget(const Variableinformation* variable) {
    if (!g_thread_state_used.load(std::memory_order_acquire)) return;
    ThreadStates& all = AllThreadStates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (DeviceDefinitionState* state : all.states) {
        const std::lock_guard<std::mutex> guard(*state->guard_);
        state->texts_.erase(variable);
        state->units_.erase(variable);
    }
}

DeviceDefinitionState::Scope::Scope(DeviceOperationInterface* device) : previous_(current_) {
    DeviceDefinitionState* state = device != nullptr ? device->GetDefinitionState() : nullptr;
    if (state == nullptr) return;
    state->Bind(device->GetDeviceOperation());
    current_ = state;
    active_ = true;
}

DeviceDefinitionState::Scope::~Scope() {
    if (active_) current_ = previous_;
}

DeviceDefinitionState::DeviceDefinitionState() = default;

DeviceDefinitionState::~DeviceDefinitionState() {
    // A state that goes while still current (a device destroyed inside its
    // own call) must not be reached again.
    if (current_ == this) current_ = nullptr;
}

void DeviceDefinitionState::Bind(const void* definition) {
    if (definition == definition_) return;
    definition_ = definition;
    texts_.clear();
    units_.clear();
}

// The pointer handed out stays valid after the lock: Forget takes out
// other variables' entries only, which leaves this one where it is.
const std::string* DeviceDefinitionState::FindText(const Variableinformation* variable) const {
    const auto lock = Lock();
    if (texts_.empty()) return nullptr;
    const auto it = texts_.find(variable);
    return it == texts_.end() || it->second.empty() ? nullptr : &it->second;
}

void DeviceDefinitionState::SetText(const Variableinformation* variable, const std::string& text) {
    const auto lock = Lock();
    if (text.empty()) {
        const auto it = texts_.find(variable);
        if (it != texts_.end()) it->second.clear();
        return;
    }
    if (guard_ != nullptr) g_thread_state_used.store(true, std::memory_order_release);
    texts_[variable] = text;
}

// The entries stay (emptied): the next reply of the device fills the same
// fields again without allocating. They never outnumber the definition's
// variables, and a change of definition drops them.
void DeviceDefinitionState::ClearTexts() {
    const auto lock = Lock();
    for (auto& entry : texts_) entry.second.clear();
}

const std::string* DeviceDefinitionState::FindUnit(const Variableinformation* variable) const {
    const auto lock = Lock();
    if (units_.empty()) return nullptr;
    const auto it = units_.find(variable);
    return it == units_.end() ? nullptr : &it->second;
}

void DeviceDefinitionState::SetUnit(const Variableinformation* variable, const std::string& unit) {
    const auto lock = Lock();
    if (guard_ != nullptr) g_thread_state_used.store(true, std::memory_order_release);
    units_[variable] = unit;
}

bool DeviceDefinitionState::HasUnitsLocked() const {
    const auto lock = Lock();
    return !units_.empty();
}

std::size_t DeviceDefinitionState::GetHeapBytes() const {
    const auto lock = Lock();
    return HeapOf(texts_) + HeapOf(units_);
}

}  // namespace orvf
