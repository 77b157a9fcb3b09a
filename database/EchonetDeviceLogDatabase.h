#pragma once

#include <string>
#include <vector>

#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"
#include "foundation/Singleton.h"

namespace orvf {

// The last value read of every ECHONET Lite property of every ECHONET
// device polled: one file ("read_echonet_device_log.db", table
// read_echonet_device_log) with one row per device (class, maker, serial
// number) and property code, replaced at each new read. Nothing in the
// daemon reads it.
//
// The file is written whatever the database write switch says (also during a
// power failure). Its session is opened at the first write and kept; a
// session whose table creation failed is closed, so the next write tries
// again. Every write takes the class lock for its whole run.
class EchonetDeviceLogDatabase : public DatabaseManager {
public:
    // The columns of a row, in table order.
    static constexpr std::size_t kColumnCount = 6;

    ~EchonetDeviceLogDatabase() override;

    static EchonetDeviceLogDatabase* GetInstance();
    static void ResetInstanceForTest();

    // One row: class code, maker code, serial number, property code, value,
    // time, stored as given. True when the row was written; false for a row
    // without exactly six texts.
    bool InsertDat(const std::vector<std::string>& row);

    bool InitDataBaseFile(const std::string& path);
    std::string GetDataBaseFilePath();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    EchonetDeviceLogDatabase();

    DatabaseSession session_;
};

}  // namespace orvf
