#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

class TimeStamp;

// One summary row `p` of a summary upload.
class SummaryRecordElement : public PVXMLElement {
public:
    // Takes ownership of time, also when the constructor throws; a record
    // without a time throws Poco::InvalidArgumentException.
    SummaryRecordElement(std::int32_t value, const std::string& scale, int fs, int index, const std::string& common_id,
                         TimeStamp* time);
    ~SummaryRecordElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

    // The row's key and time: what the sender needs to mark exactly the rows
    // it sent.
    const std::string& CommonId() const { return common_id_; }
    const TimeStamp& Time() const { return *time_; }
    int Index() const { return index_; }
    // What the server was given for the row: a row rewritten since (a
    // counter difference replacing its 0) must not be taken for it.
    std::int32_t Value() const { return value_; }
    int Fs() const { return fs_; }

private:
    // First, so that it owns the time before anything else can throw.
    std::unique_ptr<TimeStamp> time_;
    std::int32_t value_ = 0;
    std::string scale_;
    int fs_ = 0;
    int index_ = 0;
    std::string common_id_;
};

}  // namespace orvf
