#pragma once

#include <memory>

namespace orvf {

class CurrentOperation;
class OperationController;
class OperationInfo;
class RS485DeviceController;

// What a device does in its current state: which operation it sends, whether
// it may be accessed, and how it reacts to a judged reply, a reception error
// and a restart. The states hold no data: each is one process-wide instance
// (foundation/Singleton), shared by every device and compared by identity;
// everything they change lives in the device controller.
class RS485DeviceState {
public:
    virtual ~RS485DeviceState();

    // The operation to send; null for none.
    virtual std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device);
    // The outcome is the device's GetResponseCondition.
    virtual void OnResponse(RS485DeviceController* device) = 0;
    virtual void SetupNextOperation(RS485DeviceController* device) = 0;
    virtual void Restart(RS485DeviceController* device) = 0;
    // code: the result slot's status, kStatusLengthError for a bad length or
    // kStatusCrcError for a reply that broke the frame rules.
    virtual void CommunicationError(RS485DeviceController* device, int code) = 0;
    // Every reply that passed the frame rules, before OnResponse.
    virtual void OnValidResponse(RS485DeviceController* device) = 0;
    // False keeps the device out of the exchange.
    virtual bool IsAccessDevice(RS485DeviceController* device);

    // The state's name in log lines and tests.
    virtual const char* GetName() const = 0;

    // Tests reset singletons; these have nothing to reset.
    void ResetForTest() {}

protected:
    RS485DeviceState() = default;

    // The next operation of the list, or the one the deciding condition's
    // Action names.
    static void Advance(RS485DeviceController* device, OperationController* list, CurrentOperation* current);
    // The value errors and the list's error flags after a judged reply.
    static void Judge(RS485DeviceController* device, OperationController* list, CurrentOperation* current);
    // Hands the failure to the error tracking; true when it raised the
    // communication error (the access-stop time is then set).
    static bool RegisterFailure(RS485DeviceController* device, int code);
    // Starts an O-control run when a new rate must be written; true when
    // it did.
    static bool CheckOControl(RS485DeviceController* device);
    // The definition's operation of the id or mode; null without one.
    static std::shared_ptr<OperationInfo> OperationById(RS485DeviceController* device, int operation_id);
    static std::shared_ptr<OperationInfo> OperationByMode(RS485DeviceController* device, const char* mode);
    // A judged outcome is present and not an error.
    static bool IsNormalOutcome(RS485DeviceController* device);
};

}  // namespace orvf
