#pragma once

#include <memory>
#include <vector>

#include "database/OvgrRprHistoryData.h"
#include "foundation/Singleton.h"
#include "upload/HistorySendManager.h"

namespace orvf {

// Uploads the OVGR/UPR/RPR relay history ("UpdateOvgrUprRprHistory") in
// passes of up to 100 rows, newest first. Asked for by the relay watch after
// a trip and by the backward-flow state at the first logging start
// (HistorySendManager has the passes). A relay released while its open row
// was with the server keeps its row unsent, so the next pass sends it again
// with its release time.
class ORHistorySendManager : public HistorySendManager {
public:
    static constexpr std::size_t kChunkRows = 100;

    ~ORHistorySendManager() override;

    static ORHistorySendManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the upload thread (unsent_only: only rows not yet sent).
    void SendOvgrRprHistoryToCloud(bool unsent_only) { SendHistoryToCloud(unsent_only); }
    // After the wait, an upload when there is any row.
    void SendUnsentOvgrRprHistory(bool wait) { SendUnsentHistory(wait); }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ORHistorySendManager();

    std::size_t LoadPass(bool unsent_only) override;
    bool HasLatest() override;
    std::string DateOf(std::size_t row) const override;
    bool IsReadable(std::size_t row) const override;
    std::string KeyOf(std::size_t row) const override;
    ServerSendManager::ResultFuture SendRows(const std::vector<std::size_t>& rows) override;
    bool MarkSent(const std::vector<std::size_t>& rows) override;

    // The rows of the running pass.
    std::vector<std::shared_ptr<OvgrRprHistoryData>> rows_;
};

}  // namespace orvf
