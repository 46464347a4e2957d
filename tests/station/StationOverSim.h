#pragma once

// The station without a front end, over one simulated port: shared by the station's tests.
#include "HexImage.h"
#include "Loader.h"
#include "ResultCode.h"
#include "SimHarness.h"
#include "Station.h"
#include "UnitList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One simulated port, COM1, with its unit list; the station's news gathered as its front end
// would take them.
class CStationOverSim
{
public:
    explicit CStationOverSim(const char* pszUnits)
        : m_pHarness(MakeHarness(pszUnits))
        , m_image(MakeHexImage(60))
        , m_station(SStationSetup{{1}, {}, false, false})
    {
        m_station.SetPortSetup([this](CStationPort& port) {
            port.SetSessionSetup(
                [this](CReceiverSession& session) { m_pHarness->Attach(session); });
            port.SetPauseClock(m_pHarness.get());
            port.SetLoaderSetup([this](CLoader& loader) {
                loader.SetImage(reinterpret_cast<const unsigned char*>(m_image.data()),
                                static_cast<std::uint32_t>(m_image.size()));
            });
        });
        m_station.SetOnWake([this] {
            {
                std::lock_guard guard(m_lock);
                m_bWoken = true;
            }
            m_wake.notify_all();
        });
    }
    ~CStationOverSim()
    {
        m_station.StopNow(kExitFailure, "the test ended");
        m_station.Join();
    }

    CStation& Station() { return m_station; }
    CSimHarness& Harness() { return *m_pHarness; }
    // The simulator's own ports folder, removed with it.
    const std::string& Dir() const { return m_pHarness->PortsDir(); }
    const std::vector<SStationNews>& News() const { return m_news; }

    // Takes the station's news, woken by it, until the condition holds (at most 60 s).
    bool PullUntil(const std::function<bool()>& fnDone)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fnDone())
        {
            {
                std::unique_lock guard(m_lock);
                m_wake.wait_for(guard, std::chrono::milliseconds(50), [this] { return m_bWoken; });
                m_bWoken = false;
            }
            for (SStationNews& news : m_station.TakeEvents())
            {
                m_news.push_back(std::move(news));
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
        }
        return true;
    }

private:
    // COM1 in a ports folder of its own, which the process's port list is pointed at.
    static std::unique_ptr<CSimHarness> MakeHarness(const char* pszUnits)
    {
        tsim::SSimOptions options;
        std::string strError;
        EXPECT_TRUE(tsim::ParseUnitList(pszUnits, "", options.units, strError)) << strError;
        return std::make_unique<CSimHarness>(options, 1);
    }

    std::unique_ptr<CSimHarness> m_pHarness;
    std::string m_image;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bWoken = false; // guarded by m_lock
    std::vector<SStationNews> m_news;
    CStation m_station;
};
