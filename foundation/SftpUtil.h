#pragma once

#include <string>

namespace orvf {

// File transfers with the cloud side's file server through the SFTP
// operation script (setting SFTPOperationScriptPath). The script receives
// server, user name, password, operation word, first path and second path,
// each as one argument. Nothing is logged here, the password least of all.
class SftpUtil {
public:
    virtual ~SftpUtil() = default;

    // Each answers whether the script exited with 0.
    static bool Put(const std::string& first_path, const std::string& second_path);
    static bool Get(const std::string& first_path, const std::string& second_path);
    static bool GetAll(const std::string& first_path, const std::string& second_path);

private:
    static bool Run(const std::string& operation, const std::string& first_path, const std::string& second_path);
};

}  // namespace orvf
