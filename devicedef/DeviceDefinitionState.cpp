#include "devicedef/DeviceDefinitionState.h"

#include "devicedef/DeviceOperationInterface.h"

namespace orvf {

namespace {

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
    thread_local DeviceDefinitionState fallback;
    return fallback;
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

const std::string* DeviceDefinitionState::FindText(const Variableinformation* variable) const {
    if (texts_.empty()) return nullptr;
    const auto it = texts_.find(variable);
    return it == texts_.end() || it->second.empty() ? nullptr : &it->second;
}

void DeviceDefinitionState::SetText(const Variableinformation* variable, const std::string& text) {
    if (text.empty()) {
        const auto it = texts_.find(variable);
        if (it != texts_.end()) it->second.clear();
        return;
    }
    texts_[variable] = text;
}

// The entries stay (emptied): the next reply of the device fills the same
// fields again without allocating. They never outnumber the definition's
// variables, and a change of definition drops them.
void DeviceDefinitionState::ClearTexts() {
    for (auto& entry : texts_) entry.second.clear();
}

const std::string* DeviceDefinitionState::FindUnit(const Variableinformation* variable) const {
    if (units_.empty()) return nullptr;
    const auto it = units_.find(variable);
    return it == units_.end() ? nullptr : &it->second;
}

void DeviceDefinitionState::SetUnit(const Variableinformation* variable, const std::string& unit) {
    units_[variable] = unit;
}

std::size_t DeviceDefinitionState::GetHeapBytes() const { return HeapOf(texts_) + HeapOf(units_); }

}  // namespace orvf
