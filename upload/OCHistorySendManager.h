#pragma once

#include <memory>
#include <vector>

#include "database/OutputControlHistoryData.h"
#include "foundation/Singleton.h"
#include "upload/HistorySendManager.h"

namespace orvf {

// Uploads the output-control history ("UpdateOutputControlHistory") in
// passes of up to 1000 rows, newest first, while self-consumption or output
// control is enabled. Asked for by every summary upload request and by
// output control after a new rate (HistorySendManager has the passes).
class OCHistorySendManager : public HistorySendManager {
public:
    static constexpr std::size_t kChunkRows = 1000;

    ~OCHistorySendManager() override;

    static OCHistorySendManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the upload thread (unsent_only: only rows not yet sent).
    void SendOutputControlHistoryToCloud(bool unsent_only) { SendHistoryToCloud(unsent_only); }
    // After the wait, an upload when there is any row.
    void SendUnsentOutputControlHistory(bool wait) { SendUnsentHistory(wait); }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OCHistorySendManager();

    bool IsStartAllowed() override;
    std::size_t LoadPass(bool unsent_only) override;
    bool HasLatest() override;
    std::string DateOf(std::size_t row) const override;
    bool IsReadable(std::size_t row) const override;
    std::string KeyOf(std::size_t row) const override;
    ServerSendManager::ResultFuture SendRows(const std::vector<std::size_t>& rows) override;
    bool MarkSent(const std::vector<std::size_t>& rows) override;

    // The rows of the running pass.
    std::vector<std::shared_ptr<OutputControlHistoryData>> rows_;
};

}  // namespace orvf
