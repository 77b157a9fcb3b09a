#pragma once

#include <string>

#include "foundation/Singleton.h"

namespace orvf {

// Asks the output-control daemon to flush its log, for the local pages.
class OutputControlSendFlushLogCommandRequest {
public:
    virtual ~OutputControlSendFlushLogCommandRequest();

    static OutputControlSendFlushLogCommandRequest* GetInstance();
    static void ResetInstanceForTest();

    // True when the daemon flushed; otherwise the error text says why.
    bool Execute(std::string& error);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OutputControlSendFlushLogCommandRequest();
};

}  // namespace orvf
