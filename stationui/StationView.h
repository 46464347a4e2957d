#pragma once

#include "PortStatus.h"
#include "RecordSink.h"
#include "StationViewTexts.h"
#include "TimeLeftEstimator.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CStation;
struct SStationNews;
struct SStationSummary;

// The image the program carries, as the top of the window names it.
struct SImageInfo
{
    std::string strProduct;
    std::string strVersion;
    std::string strSha256; // hex
};

// A station window's model: what the station's snapshot, its news and the record's state look
// like in a window, as texts and colour roles (StationViewTexts.h), with no toolkit. A window
// pulls it on its own timer, 10 to 20 times a second, and redraws only what the pull changed:
// ChangedTiles, TopChanged, UnitsChanged. A failed unit makes its tile flash once (TakeFlashes),
// and the window plays its warning sound with it.
//
// A pull is the news (TakeNews), then the snapshot with the record's state (Update); Pull does
// both from a running station.
//
// Threading: one thread, the window's.
class CStationView
{
public:
    using TimeFormat = std::function<std::string(std::chrono::system_clock::time_point)>;

    explicit CStationView(SImageInfo image);

    // Where the record is kept, as its sink names it.
    void SetRecordName(std::string strName) { m_strRecordName = std::move(strName); }
    // How the list shows an entry's time; the default is the local time, "10:31:05".
    void SetTimeFormat(TimeFormat fnFormat) { m_fnTime = std::move(fnFormat); }

    // One pull from a running station: its news, its snapshot, the record's state. dSeconds: a
    // steady clock, any origin.
    void Pull(CStation& station, const cRecordSink& record, double dSeconds);

    // What the station told since the last pull, in order (CStation::TakeEvents).
    void TakeNews(const std::vector<SStationNews>& news);
    // The ports as they stand (CStation::Snapshot), the record's state, how the station runs.
    void Update(const std::vector<SPortStatus>& ports, const SRecordState& record,
                EBenchState bench, double dSeconds);

    const std::vector<STileView>& Tiles() const { return m_tiles; }
    // The tiles the last Update changed (every tile when their number changed), ascending.
    const std::vector<std::size_t>& ChangedTiles() const { return m_changed; }
    bool TopChanged() const { return m_bTopChanged; }
    const STopView& Top() const { return m_top; }
    // The latest entries, newest first, at most kLastUnits.
    const std::deque<SLastUnit>& LastUnits() const { return m_units; }
    // Whether the last pull added to the list.
    bool UnitsChanged() const { return m_bUnitsChanged; }
    // The tiles whose unit failed (or went unrecorded) since the last call: each flashes once.
    std::vector<std::size_t> TakeFlashes();

    // Whether a unit is being written now (as the last Update saw it).
    bool IsWriting() const;
    // The question before stopping at once, naming the units it would leave half-written.
    SStopQuestion StopNowQuestion() const;

    // The whole entry, one field a line, as the list's entry shows it.
    static std::string EntryDetails(const SUnitEntry& entry, bool bRecorded);
    // A tile as it is drawn; strTimeLeft as the estimator gives it ("" unknown).
    static STileView TileOf(const SPortStatus& port, const std::string& strTimeLeft);
    // The station's end, in words, for the window's summary.
    static std::string SummaryText(const SStationSummary& summary);
    // The columns and rows of nTiles tiles in an area of nWidth x nHeight, each tile at least
    // nMinWidth x nMinHeight: the layout with the largest tiles that fit; when none fits, as
    // many columns as the width holds, and the area scrolls.
    static STileGrid GridFor(std::size_t nTiles, int nWidth, int nHeight, int nMinWidth,
                             int nMinHeight);

    static constexpr std::size_t kLastUnits = 200;

private:
    STopView TopOf(const std::vector<SPortStatus>& ports, const SRecordState& record,
                   EBenchState bench, double dSeconds) const;
    std::string TimeLeft(const SPortStatus& port) const;

    SImageInfo m_image;
    std::string m_strRecordName;
    TimeFormat m_fnTime;
    std::map<std::string, CTimeLeftEstimator> m_timeLeft; // per port
    std::vector<SPortStatus> m_ports;
    std::vector<STileView> m_tiles;
    std::vector<std::size_t> m_changed;
    STopView m_top;
    bool m_bTopChanged = true;
    bool m_bFirstUpdate = true;
    std::deque<SLastUnit> m_units;
    bool m_bUnitsChanged = false;
    bool m_bNewUnits = false;           // since the last Update
    std::vector<std::string> m_flashes; // ports whose unit failed, not taken yet
    std::string m_strProblem;           // the station's own problem (its image damaged)
    double m_dStart = -1;               // the first Update's clock
};

// The image this program carries: the edition's product and version, and the SHA-256 of the
// image as the entries carry it.
SImageInfo EmbeddedImage();
