#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class ByteDataHolder;
class DeviceOperation;

// Whether a device's reply to a settings write (Modbus function 6 or 16,
// sent outside the poll cycle) echoes the write. It holds the query as the
// frame rules built it (an int16 frame length, then the frame) and compares
// the reply's echo, taken from a copy of the device's result slot (an int16
// received count, the reception status byte, then the received bytes), with
// the function code and the four bytes after it that were sent.
//
// Where the echo lies depends on the protocol: a Modbus RTU frame starts
// with the slave address and the function code follows it; a Modbus TCP
// frame starts with its 6-byte header, then the unit id and the function
// code. Other protocols (ASCII, or a name the frame rules do not know) have
// no echo this check knows: the result refuses them, and IsCheckable lets
// the caller tell such a refusal from a mismatch.
//
// Used by one command's thread; no lock.
class SendDeviceSettingCommandResult {
public:
    // The protocol name as the device definition gives it ("ModbusRTU",
    // "ModbusTCP", "ASCII").
    SendDeviceSettingCommandResult(std::shared_ptr<ByteDataHolder> sent_data, const std::string& protocol);
    virtual ~SendDeviceSettingCommandResult();

    SendDeviceSettingCommandResult(const SendDeviceSettingCommandResult&) = delete;
    SendDeviceSettingCommandResult& operator=(const SendDeviceSettingCommandResult&) = delete;

    // The check for the protocol of the device's definition; a missing
    // definition gives one that cannot check.
    static std::unique_ptr<SendDeviceSettingCommandResult> ForDefinition(std::shared_ptr<ByteDataHolder> sent_data,
                                                                         const DeviceOperation* definition);

    // Whether this protocol's echoes can be checked at all. When not,
    // every check is false with an error line naming the protocol.
    bool IsCheckable() const;
    const std::string& GetProtocol() const { return protocol_; }

    // True when the reply slot echoes the write; false for a mismatch, for
    // missing or short data, for a function other than 6 and 16, and for a
    // protocol that cannot be checked.
    bool CheckReceivedData(const std::shared_ptr<ByteDataHolder>& reply);
    // The echo checks of a write-single-register and a
    // write-multiple-registers command.
    bool ResultFunction06(const std::shared_ptr<ByteDataHolder>& reply);
    bool ResultFunction16(const std::shared_ptr<ByteDataHolder>& reply);

private:
    // Where the function code lies in the sent query and in the reply slot;
    // the four compared bytes follow it.
    struct Layout {
        bool checkable;
        std::int32_t sent_function;
        std::int32_t reply_function;
    };

    bool CompareEcho(const char* name, const std::shared_ptr<ByteDataHolder>& reply);
    // The error line of a protocol that cannot be checked.
    // A protocol with an echo check, the sent query and the reply; each
    // missing one is logged under the caller's name.
    bool HasBothSides(const char* name, const std::shared_ptr<ByteDataHolder>& reply) const;
    void RefuseProtocol(const char* name) const;

    std::shared_ptr<ByteDataHolder> sent_data_;
    std::string protocol_;
    Layout layout_;
};

}  // namespace orvf
