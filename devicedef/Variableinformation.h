#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvf {

class ByteDataHolder;
class DeviceOperationInterface;
class ErrorCode;
class Query;
class Variableinformation;
class VariableBit;

using VariableList = std::vector<std::shared_ptr<Variableinformation>>;

// One field of a device definition (one lggrdev:VariableInfo): its identity,
// the attributes of its element that the codecs and the device side read,
// and the codec operations that the frame rules, the response conditions and
// the device side call. A typed subclass knows one encoding; this base holds
// what all of them share.
//
// A definition with hundreds of fields is held once per model, so a field
// keeps only what it uses: the texts of the attributes it reads (others of
// its element are dropped at load) and, for the ones read on every value,
// their parsed form (the range bounds, the error index), so decoding looks
// nothing up by name.
//
// Every reading operation takes a reply as (data, length, start address): the
// bytes, their number, and the register address the first byte stands for.
// Positions and sizes are computed in 64 bits, and nothing is ever read
// outside [data, data + length): a field that does not lie wholly inside the
// reply is reported as missing, never read.
//
// A loaded definition is shared by every device of its model, possibly on
// several channel threads at once: once loaded a variable never changes.
// What a reply leaves behind (received texts, switched units) goes to the
// state of the device being worked on (DeviceDefinitionState); positions
// other than the field's own are given as a shifted start address.
class Variableinformation {
public:
    using AttributeMap = std::map<std::string, std::string>;
    // The kept attributes, by a small number each.
    enum class Slot : std::uint8_t;

    Variableinformation(const std::string& name, const std::string& unit, std::int32_t scale_factor,
                        const std::string& measurement_id, std::int32_t address);
    virtual ~Variableinformation();

    Variableinformation(const Variableinformation&) = delete;
    Variableinformation& operator=(const Variableinformation&) = delete;

    // Width of the field in bytes.
    virtual std::int32_t GetSize() const;
    // Length of the field in an ASCII frame.
    virtual std::int32_t GetLength() const;
    // Decodes the field and hands the value to the device.
    virtual void ReceiveValue(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                              std::int32_t start_address) const;
    virtual bool CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                              const std::string& value) const;
    virtual bool CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                            const std::string& bit) const;
    // Bytes written at buffer + offset; 0 when nothing was written.
    virtual std::int32_t SetValue(const std::string& value, unsigned char* buffer, std::int32_t buffer_size,
                                  std::int32_t offset) const;
    virtual std::int32_t SetIntValue(std::int32_t value, unsigned char* buffer, std::int32_t buffer_size,
                                     std::int32_t offset) const;
    virtual std::int32_t SetLongValue(std::int64_t value, unsigned char* buffer, std::int32_t buffer_size,
                                      std::int32_t offset) const;
    // The field as an int; on failure 0, with -1 (field before the start
    // address) or -2 (reply too short) stored through error when not null.
    virtual std::int32_t GetIntValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                     std::int32_t* error) const;
    // Sorts this error variable (or its parts) into the present and absent
    // lists; self is the caller's handle to this very variable.
    virtual void CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                            VariableList& occurred, VariableList& cleared,
                            const std::shared_ptr<Variableinformation>& self) const;
    virtual void AddBit(const std::shared_ptr<VariableBit>& bit);
    virtual bool HasErrorInfo() const;

    // Writes this request field at buffer (buffer_size bytes left): the
    // value its Name selects (device addresses, the query's function,
    // address, count and write data, output-limit values, the Modbus RTU
    // check of the frame_length bytes at frame_start written before it) or
    // its DefaultValue, through the type's encoder. Bytes written; 0 when
    // nothing was.
    std::int32_t WriteRequestField(unsigned char* buffer, std::int32_t buffer_size, DeviceOperationInterface* device,
                                   const Query& query, const std::string& protocol,
                                   const std::string& error_check_kind, const unsigned char* frame_start,
                                   std::int32_t frame_length) const;
    // A new variable of the same type from the five constructor values only.
    virtual std::unique_ptr<Variableinformation> Clone() const;

    // GetIntValue of the field as if it stood `distance` addresses after the
    // start of the data (a frame field read at its byte position).
    std::int32_t GetIntValueAt(const unsigned char* data, std::int32_t length, std::int64_t distance,
                               std::int32_t* error) const;
    // ReceiveValue of the field as if it stood at another address (the
    // elements of an array); nothing when that address cannot be reached.
    void ReceiveValueAt(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                        std::int32_t start_address, std::int64_t address) const;

    std::string GetName() const;
    std::string GetUnit() const;
    std::int32_t GetScaleFactor() const { return scale_factor_; }
    std::string GetMeasurementId() const;
    std::int32_t GetAddress() const { return address_; }
    double GetVariableOffset() const;
    const std::string& GetBranchNo() const;
    // The text of the current device's last ASCII reply for this field.
    std::string GetReceivedText() const;
    std::int32_t GetBit() const { return bit_; }
    std::int32_t GetByteOrder() const { return little_endian_; }
    // The summary slot of a measured variable in its definition's catalogue
    // layout; -1 when it has none (its values go on by their texts).
    std::int32_t GetSeries() const { return series_; }
    void SetSeries(std::int32_t series) { series_ = series; }
    // The parsed "minvalue" and "maxvalue"; false without one.
    bool GetMinValue(double* value) const;
    bool GetMaxValue(double* value) const;

    void SetUnit(const std::string& unit);
    void SetMeasurementId(const std::string& measurement_id);
    void SetAddress(std::int32_t address);
    void SetByteOrder(std::int32_t little_endian);
    void SetVariableOffset(double offset);
    void SetBit(std::int32_t bit);
    // Into the current device's state (DeviceDefinitionState::Current).
    void SetReceivedText(const std::string& text) const;
    // "%02d" of n.
    void SetBranchNo(std::int32_t n);

    // Keeps the attributes of the map that a field reads (the others are
    // dropped); null leaves the variable without attributes.
    void SetAttributes(std::unique_ptr<AttributeMap> attributes);
    // Takes over the other's attributes, without the ones that make an error
    // variable when asked.
    void CopyAttributesFrom(const Variableinformation& other, bool without_error_attributes);
    void SetErrorCodes(const std::vector<std::shared_ptr<ErrorCode>>& codes);
    const std::vector<std::shared_ptr<ErrorCode>>& GetErrorCodes() const;
    std::shared_ptr<Variableinformation> CloneShared() const;

    // Empty text for an absent attribute, and for one that no field reads
    // (Name, Unit and MeasurementId come from the variable's own members).
    // A slow path for rare callers; the codecs use the parsed members.
    std::string GetAttribute(const std::string& name) const;
    void SetAttribute(const std::string& name, const std::string& value);
    // The element's "Type", as written.
    const std::string& GetType() const;
    std::string GetErrCode() const;
    std::string GetErrLevel() const;
    std::string GetDesc() const;
    std::string GetDeviceNumber() const;
    std::string GetStatusCode() const;
    std::string GetErrCodeList() const;
    // The error-code list the variable names: "ErrCodeList", or
    // "ErrCodeListId" when that is empty.
    std::string GetErrorCodeListName() const;
    std::string GetDefaultValue() const;
    std::string GetNumber() const;
    // "target" as an integer (0x hexadecimal, leading-0 octal; 0 when absent).
    std::int32_t GetTarget() const;

    bool IsNone() const;
    bool IsFunction() const;
    bool IsByteCount() const;
    bool IsSlaveAddress() const;
    bool IsData() const;
    bool IsErrorCheck() const;
    bool IsUnit() const;
    bool IsCsv() const;
    bool IsUnknownBinary() const;
    bool IsString() const;

    // Byte offset of the field in a reply: k x (address - start), plus 1 for
    // a one-byte field in a big-endian 16-bit register (k = 2); -1 when the
    // field lies before the data.
    std::int64_t GetBytePosition(std::int32_t start_address, std::int32_t bytes_per_address) const;
    std::int64_t GetRegisterBytePosition(std::int32_t start_address) const;
    // A copy of the field's GetSize bytes at its register position, or null.
    std::shared_ptr<ByteDataHolder> ExtractRawBytes(const unsigned char* data, std::int32_t length,
                                                    std::int32_t start_address) const;
    bool HasRawBytes(const unsigned char* data, std::int32_t length, std::int32_t start_address) const;
    static bool ApplyBitmask(const std::shared_ptr<ByteDataHolder>& raw, const std::shared_ptr<ByteDataHolder>& mask);
    // Inclusive bounds "minvalue" and "maxvalue"; an empty bound, or one
    // that is not wholly a number, bounds nothing.
    bool IsInRange(double value) const;
    void CheckErrorCodeList(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                            VariableList& occurred, VariableList& cleared) const;

protected:
    // How a fixed-width integer field reads its texts.
    enum class TextRule {
        kLeadingInt32,  // leading number, rest ignored (one-byte fields)
        kWholeInt32,    // whole text, signed 32-bit
        kWholeInt64,    // whole text, signed 64-bit
        kWholeUInt64,   // whole text, unsigned 64-bit
    };
    enum class MaskRule {
        kAsValue,            // the value rule
        kLowerHexOrDecimal,  // see VariableNumberText::ToLowerHexOrDecimal
    };
    struct IntegerFormat {
        std::int32_t bits;
        bool is_signed;
        TextRule text;
        MaskRule mask;
        // The 32-bit types whose low-order word travels first.
        bool word_swapped;
        // Hands values on, compares and tests bits (all but uint24).
        bool decodes;
        // SetIntValue and SetLongValue write the number's low bits directly
        // instead of its decimal text.
        bool writes_int_directly;
        // CheckError evaluates "ErrCodeList" or "Index".
        bool checks_error;
    };

    // A new object of type T from the five constructor values.
    template <class T>
    std::unique_ptr<Variableinformation> CloneAs() const {
        return std::make_unique<T>(name_, unit_, scale_factor_, measurement_id_, address_);
    }

    static std::uint64_t WidthMask(std::int32_t bits);
    static std::uint64_t SwapWords(std::uint64_t raw32);
    // The text as a number by the format's value rule.
    static bool ParseInteger(const IntegerFormat& format, const std::string& text, std::uint64_t* value);
    // The raw field cut to its width and, for signed types, sign-extended.
    static std::uint64_t Extend(const IntegerFormat& format, std::uint64_t raw);
    // The raw field as a signed or unsigned number.
    static double ToNumber(const IntegerFormat& format, std::uint64_t raw);
    // Masks ("bitmask", when it converts), decodes and hands on.
    void ReceiveInteger(const IntegerFormat& format, DeviceOperationInterface* device, std::uint64_t raw) const;
    // The number of the text equals the raw field at the field's width.
    static bool CompareInteger(const IntegerFormat& format, std::uint64_t raw, const std::string& text);
    // Bit n (from 1) of the raw field; false outside 1 to the width.
    static bool TestBit(const IntegerFormat& format, std::uint64_t raw, const std::string& bit_text);
    // The error-code list, or the "Index" compared at the field's width.
    void CheckIntegerError(const IntegerFormat& format, std::uint64_t raw, const unsigned char* data,
                           std::int32_t length, std::int32_t start_address, VariableList& occurred,
                           VariableList& cleared, const std::shared_ptr<Variableinformation>& self) const;
    // Writes the number of the text; the width or 0.
    std::int32_t WriteInteger(const IntegerFormat& format, const std::string& text, unsigned char* buffer,
                              std::int32_t buffer_size, std::int32_t offset) const;
    // Writes the low bits of a number directly; the width or 0.
    std::int32_t WriteRaw(const IntegerFormat& format, std::uint64_t value, unsigned char* buffer,
                          std::int32_t buffer_size, std::int32_t offset) const;

    // Reads `size` bytes at byte position `position` as an unsigned number in
    // the variable's byte order; false when they do not lie inside the reply.
    bool ReadUnsigned(const unsigned char* data, std::int32_t length, std::int64_t position, std::int32_t size,
                      std::uint64_t* raw) const;
    // The field (GetSize bytes) at its register position; on failure false
    // with -1 or -2 stored through error when not null.
    bool ReadRegisterField(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                           std::uint64_t* raw, std::int32_t* error) const;
    // ReadRegisterField for a type that knows its width (size == GetSize()),
    // without asking for it again.
    bool ReadFieldOfSize(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                         std::int32_t size, std::uint64_t* raw) const;
    // Writes the low `size` bytes of raw in the variable's byte order; false,
    // writing nothing, when they do not fit into the buffer.
    bool WriteUnsigned(std::uint64_t raw, std::int32_t size, unsigned char* buffer, std::int32_t buffer_size,
                       std::int32_t offset) const;
    // True when `size` bytes at offset fit into the buffer.
    static bool Fits(const unsigned char* buffer, std::int32_t buffer_size, std::int32_t offset, std::int64_t size);
    // The decoded value less the offset, when it is finite (otherwise a
    // warning) and inside the bounds.
    bool PrepareValue(DeviceOperationInterface* device, double decoded, double* value) const;
    // Hands a value on with the given scale factor; a value that is not
    // finite is dropped with a warning.
    void Deliver(DeviceOperationInterface* device, double value, std::int32_t scale_factor) const;
    // The "bitmask" text, or null without one.
    const std::string* FindBitmask() const;
    // A record of this field for the error lists: its identity and
    // attributes, with the error attributes given.
    std::shared_ptr<Variableinformation> MakeErrorRecord(const std::string& err_code, const std::string* err_level,
                                                         const std::string* desc) const;
    // PrepareValue, then Deliver with the variable's own scale factor.
    void HandOn(DeviceOperationInterface* device, double decoded) const;

private:
    // The output-limit field: the rate to apply turned into the device's
    // value between Value0 and Value100, told to the device and written.
    std::int32_t WriteLimit(unsigned char* buffer, std::int32_t buffer_size, DeviceOperationInterface* device) const;
    // The switch field: ValueOn while a limit is in force, else ValueOff.
    std::int32_t WriteLimitSet(unsigned char* buffer, std::int32_t buffer_size, DeviceOperationInterface* device) const;

    const std::string* FindText(Slot slot) const;
    void StoreText(Slot slot, const std::string& value);
    // The parsed forms of the kept texts, after any change of them.
    void Reparse();

    std::string name_;
    std::string unit_;
    std::int32_t scale_factor_;
    std::string measurement_id_;
    std::int32_t address_;
    std::int32_t little_endian_ = 0;
    double variable_offset_ = 0.0;
    std::string branch_no_;
    std::string type_;
    // What the Name makes the field in a frame, known at construction.
    enum class Role : std::uint8_t { kOther, kSlaveAddress, kFunction, kByteCount, kData, kErrorCheck, kUnit };
    Role role_ = Role::kOther;
    // Only the attributes present and read; most fields have none here.
    std::vector<std::pair<Slot, std::string>> texts_;
    std::int32_t bit_ = 0;
    std::int32_t series_ = -1;
    std::vector<std::shared_ptr<ErrorCode>> error_codes_;
    // Parsed once when the texts are set.
    double min_value_ = 0.0;
    double max_value_ = 0.0;
    std::int64_t index64_ = 0;
    std::int32_t index32_ = 0;
    bool has_min_ = false;
    bool has_max_ = false;
    bool has_bitmask_ = false;
    bool index64_ok_ = false;
    bool index32_ok_ = false;
    bool has_error_list_ = false;
    bool has_error_info_ = false;
};

}  // namespace orvf
