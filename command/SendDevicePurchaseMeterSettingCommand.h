#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SendDevicePurchaseMeterSettingCommand" (the meter by its device name in
// "7"; opening write, fixed settings, the meter's clock, the requested
// settings, closing write) and "SendDevicePurchaseMeterSettingSingleCommand"
// (the meter by its position in the purchase meter list; opening write, the
// requested settings, closing write). Each requested setting is a child with
// a register ("address", 4 hexadecimal digits) and a value (text, 8
// hexadecimal digits) written to two registers. Every frame is a Modbus RTU
// frame with its CRC, built before anything is sent; the logging manager
// sends the series with logging paused and checks every echo. On success
// the known registers are recorded in the meter's purchaseMeterControl.
class SendDevicePurchaseMeterSettingCommand : public ReceiveRequestCommand {
public:
    using Block = std::vector<std::uint8_t>;

    SendDevicePurchaseMeterSettingCommand(const std::string& id, const std::string& command_name,
                                          Poco::XML::Element* request_data);
    ~SendDevicePurchaseMeterSettingCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;

    // The block of a frame text (hexadecimal, "size" - 4 bytes): length
    // field, frame and CRC. False when the text does not convert.
    static bool CreateSetCommand(Block& block, std::int32_t size, const std::string& text);
    // The CRC of the frame written into the block's last two bytes.
    static void AppendErrorCheck(Block& block, std::int32_t size);

private:
    // One child of requestData.
    struct Child {
        std::string x;
        std::string address;
        std::string text;
    };
    // A configured device the channel controllers would poll.
    struct Meter {
        std::int32_t channel = -1;
        std::int32_t address = -1;
        std::int32_t modbus_address = -1;
        std::int32_t device_id = 0;
        std::string name;
    };
    // The series to send and the settings to record once it went through.
    struct Frames {
        std::vector<Block> blocks;
        std::vector<std::int32_t> sizes;
        std::map<std::string, std::string> recorded;
    };
    std::vector<Child> Children() const;

    // The meter the request names among the configured devices; false, with
    // the cause logged, when the settings have none.
    bool FindMeter(bool full, const std::vector<Child>& children, Meter* meter) const;
    // Every frame of the series, built before anything is sent: null, or
    // the reply of the frame that could not be built.
    std::shared_ptr<SendReplyCommand> BuildFrames(bool full, const Meter& meter, const std::vector<Child>& children,
                                                  Frames* frames) const;
    // The series sent with logging paused, the settings recorded on success.
    std::shared_ptr<SendReplyCommand> SendFrames(bool full, const Meter& meter, Frames* frames) const;

    std::shared_ptr<SendReplyCommand> FailReply() const;
    std::shared_ptr<SendReplyCommand> SuccessReply() const;
};

}  // namespace orvf
