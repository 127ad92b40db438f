// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/Options.h"
#include "core/tests/TestSupport.h"
#include "mappage/MapMenuState.h"
#include "mappage/MapMoveDelayer.h"
#include "mappage/MapTrackFeeder.h"

using namespace std::chrono_literals;

namespace {

// The time sits behind a shared pointer, so every clock function handed out sees advance().
struct ManualClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
  TMapSteadyClock fn() const {
    auto n = now;
    return [n] { return *n; };
  }
  void advance(std::chrono::milliseconds d) { *now += d; }
};

// The map as a test sees it: a real polyline list and the last icon calls.
struct FakeMap : TMapTrackTarget {
  TMapPolylines lines;
  struct Icon {
    double lat = 0, lon = 0;
    bool visible = false;
  };
  std::optional<Icon> probe, station;
  int keepInView = 0;
  FakeMap() { lines.PolyLine(0).MakeIndexValid(); }
  TMapPolylineActions Track() override { return lines.PolyLine(0); }
  void SetProbeIcon(double lat, double lon, bool visible) override {
    probe = Icon{lat, lon, visible};
  }
  void SetStationIcon(double lat, double lon) override { station = Icon{lat, lon, true}; }
  void KeepInView(double, double) override { ++keepInView; }
};

zpUniPacket At(double lat, double lon, double time = 0) {
  zpUniPacket p{};
  p.Latitude = lat;
  p.Longitude = lon;
  p.SRC.SpecTime = time;
  return p;
}

class FeederTest : public ::testing::Test {
 protected:
  TempStationRoot station;
  ManualClock clock;
  TMapMoveDelayer delayer{clock.fn()};
  TMapMenuState menu{nullptr};
  FakeMap map;
  TMapTrackFeeder feeder{map, delayer, menu};
  TMeteoDataRecords flight;

  // Record k lies at 59 + 0.01k, 30 + 0.01k with time 1000 + k. Appending leaves the first record
  // unchanged, so the flight's generation stays the same.
  void Add(int n) {
    for (int i = 0; i < n; ++i) {
      const int k = flight.Count();
      flight.AddElemData(At(59.0 + k * 0.01, 30.0 + k * 0.01, 1000 + k));
    }
  }
  void Feed(bool full = false, int smoothing = 54) {
    TMapFeedInput in;
    in.Data = &flight;
    in.LastForDisplay = At(61, 31);
    in.Station = At(59.9, 30.3);
    in.SmoothingLength = smoothing;
    in.FullRefresh = full;
    feeder.Feed(in);
  }
  int Points() { return map.Track().PointsCount(); }
};

// Points are records - 1, except that 0 and 1 records both give max(0, records - 2) + 1 points
// when records exist; with 0 records nothing is set.
TEST_F(FeederTest, TheNewestRecordWaitsForTheNextOne) {
  struct Case {
    int records, points;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{10, 9}}) {
    Add(c.records - flight.Count());
    Feed();
    EXPECT_EQ(Points(), c.points) << c.records << " records";
  }
  EXPECT_EQ(map.Track().GetPoint(8).Coords.Lat, flight.Data[8].Latitude);
  EXPECT_EQ(map.Track().GetPoint(8).LineColor, kMapDefaultColor);
}

TEST_F(FeederTest, TheSondeAndTheStationIcons) {
  Feed();  // no records: the sonde icon hides
  ASSERT_TRUE(map.probe);
  EXPECT_FALSE(map.probe->visible);
  ASSERT_TRUE(map.station);
  EXPECT_EQ(map.station->lat, 59.9);
  Add(1);
  Feed();  // 1 record, 1 point: the counts differ no more, next time step 3 applies
  Feed();
  EXPECT_TRUE(map.probe->visible);
  EXPECT_EQ(map.probe->lat, 61);  // the latest position for display
  Add(3);
  Feed();
  EXPECT_TRUE(map.probe->visible);
  EXPECT_EQ(map.probe->lat, flight.Data[2].Latitude);  // record count - 2
}

TEST_F(FeederTest, OnlyTheLastSmoothingLengthPointsAreRewritten) {
  Add(20);
  Feed(false, 5);
  ASSERT_EQ(Points(), 19);
  // The smoothing moved every record; only points 14 .. 19 follow.
  for (int i = 0; i < flight.Count(); ++i) flight.Data[static_cast<std::size_t>(i)].Longitude += 1;
  Add(1);
  Feed(false, 5);
  EXPECT_EQ(Points(), 20);
  EXPECT_EQ(map.Track().GetPoint(13).Coords.Lon, 30.13);
  EXPECT_EQ(map.Track().GetPoint(14).Coords.Lon, 31.14);
  EXPECT_EQ(map.Track().GetPoint(19).Coords.Lon, flight.Data[19].Longitude);
}

TEST_F(FeederTest, TheTrackStartsAgain) {
  Add(10);
  Feed();
  ASSERT_EQ(Points(), 9);
  // A full refresh rebuilds the same 9 points; the polyline version still grows, which shows the
  // clear happened.
  Feed(true);  // a full refresh
  EXPECT_EQ(Points(), 9);
  const auto version = map.lines.Version();
  Feed(true);
  EXPECT_GT(map.lines.Version(), version);

  // Another flight with more records: the generation tells.
  flight.Zero();
  for (int k = 0; k < 12; ++k) flight.AddElemData(At(10 + k, 20 + k, 5000 + k));
  Feed();
  EXPECT_EQ(Points(), 11);
  EXPECT_EQ(map.Track().GetPoint(0).Coords.Lat, 10);

  // Records deleted from the middle: the indices moved, the track is rebuilt.
  flight.DelElem(3);
  Feed();
  EXPECT_EQ(Points(), 10);
  EXPECT_EQ(map.Track().GetPoint(3).Coords.Lat, 14);
}

// The first feed follows because no drag has started the pause. Restarting at +3 s moves the end
// to +8 s. At +7.999 s the pause still runs; at +8 s following resumes. Once following is turned
// off, nothing follows.
TEST_F(FeederTest, FollowingPausesFiveSecondsAfterTheLastDrag) {
  menu.OnFollowClicked(true);
  Add(5);
  Feed();
  EXPECT_EQ(map.keepInView, 1);
  delayer.Restart();  // the user drags
  clock.advance(3s);
  delayer.Restart();  // and drags on
  Add(1);
  Feed();
  clock.advance(4999ms);
  Add(1);
  Feed();
  EXPECT_EQ(map.keepInView, 1);
  clock.advance(1ms);
  Add(1);
  Feed();
  EXPECT_EQ(map.keepInView, 2);
  menu.OnFollowClicked(false);
  Add(1);
  Feed();
  EXPECT_EQ(map.keepInView, 2);
}

TEST(MapMoveDelayer, RunsFiveSecondsFromTheLastRestart) {
  ManualClock clock;
  TMapMoveDelayer d(clock.fn());
  EXPECT_FALSE(d.Running());
  d.Restart();
  EXPECT_TRUE(d.Running());
  clock.advance(4999ms);
  EXPECT_TRUE(d.Running());
  clock.advance(1ms);
  EXPECT_FALSE(d.Running());
}

// GetString reports through had whether "nw.offline" exists; ApplyNetworkParams must leave it
// absent, while the click must create it.
TEST(MapMenuState, OptionsAreWrittenOnTheUsersClicksOnly) {
  TempStationRoot station;
  TOptions options("meteo");
  options.setBoolean("map.followprobe", true);
  TMapMenuState menu(&options);
  EXPECT_TRUE(menu.FollowProbe());
  menu.OnFollowClicked(false);
  EXPECT_FALSE(options.getBoolean("map.followprobe"));

  // The program's own reload sets the check mark and writes nothing.
  TMapNetworkParams params;
  params.SetOfflineMode(true);
  menu.ApplyNetworkParams(params);
  EXPECT_TRUE(menu.Offline());
  bool had = true;
  options.Records.GetString("nw.offline", &had);
  EXPECT_FALSE(had);

  // A click writes the option and reloads the set.
  int reloads = 0;
  menu.OnOfflineClicked(false, [&] {
    ++reloads;
    LoadNetworkParams(options, params);
  });
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(params.OfflineMode());
  options.Records.GetString("nw.offline", &had);
  EXPECT_TRUE(had);

  EXPECT_EQ(menu.StoredTileSource(), -1);
  menu.StoreTileSource(4);
  EXPECT_EQ(options.Getinteger("$map.tilesrc", -1), 4);
}

}  // namespace
