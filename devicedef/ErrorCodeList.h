#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvf {

class ErrorCode;
class XmlNode;

using ErrorCodeVector = std::vector<std::shared_ptr<ErrorCode>>;

// The error-code lists of one definition, by list Id.
class ErrorCodeList {
public:
    ErrorCodeList();
    virtual ~ErrorCodeList();

    // Stores the list under the Id, replacing an earlier one, when it exists
    // and is not empty; otherwise nothing changes.
    void AddList(const std::string& id, const std::shared_ptr<ErrorCodeVector>& list);
    // The list of that Id, or null.
    std::shared_ptr<ErrorCodeVector> GetList(const std::string& id) const;

    // Reads one lggrdev:ErrCodeList element into the store: its "Id" and its
    // lggrdev:Code children in order. Other elements are ignored.
    void AddElement(const XmlNode& element);

private:
    std::unordered_map<std::string, std::shared_ptr<ErrorCodeVector>> lists_;
};

}  // namespace orvf
