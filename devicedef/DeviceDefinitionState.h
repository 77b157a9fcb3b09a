#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvf {

class DeviceOperationInterface;
class Variableinformation;

// What one device's replies leave behind while its definition is shared
// with every other device of the model: the texts of its last ASCII reply
// and the units its unit fields switched to. The device owns it (through
// DeviceOperationInterface); the definition stays read-only.
//
// The codec calls that take no device (compares, bit tests, error checks)
// reach the state of the device whose reply is being worked on through a
// per-thread pointer that a Scope sets for the length of one call from the
// device side. Outside any scope a thread uses a state of its own, so a
// variable used on its own (by a tool or a test) still keeps its text.
//
// Entries are keyed by the variable objects of one definition: a state
// used with another definition forgets what it held. A thread's own state
// outlives the variables it saw, so a variable that goes away takes its
// entries out of every thread's own state (Forget); a variable made later
// at the same address starts without text or unit.
class DeviceDefinitionState {
public:
    // Makes the device's state the thread's current one until the scope
    // ends; a null device, or one without a state, leaves the current one.
    class Scope {
    public:
        explicit Scope(DeviceOperationInterface* device);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DeviceDefinitionState* previous_;
        bool active_ = false;
    };

    DeviceDefinitionState();
    ~DeviceDefinitionState();

    // The state of the device being worked on by this thread (read for
    // every value decoded, so kept inline).
    static DeviceDefinitionState& Current() { return current_ != nullptr ? *current_ : ThreadFallback(); }

    // Clears everything when the definition differs from the last one seen.
    void Bind(const void* definition);

    // Null when the variable received no text.
    const std::string* FindText(const Variableinformation* variable) const;
    void SetText(const Variableinformation* variable, const std::string& text);
    void ClearTexts();
    // Null when the variable still has the unit of its definition.
    const std::string* FindUnit(const Variableinformation* variable) const;
    void SetUnit(const Variableinformation* variable, const std::string& unit);
    bool HasUnits() const { return guard_ == nullptr ? !units_.empty() : HasUnitsLocked(); }

    // Heap held by the entries, roughly: for the memory figures.
    std::size_t GetHeapBytes() const;

    // Drops the variable's entries from every thread's own state; called
    // when the variable is destroyed, on whichever thread.
    static void Forget(const Variableinformation* variable);

private:
    static DeviceDefinitionState& ThreadFallback();
    // A thread's own state is reached by Forget from other threads, so its
    // calls take its lock; a device's state is used by one thread at a
    // time and has none.
    std::unique_lock<std::mutex> Lock() const;
    bool HasUnitsLocked() const;

    static thread_local DeviceDefinitionState* current_;

    using TextMap = std::unordered_map<const Variableinformation*, std::string>;

    const void* definition_ = nullptr;
    std::mutex* guard_ = nullptr;  // set for a thread's own state only
    TextMap texts_;
    TextMap units_;
};

}  // namespace orvf
