// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/tests/TestSupport.h"
#include "files/FlightSummary.h"

namespace {

// Start and stop are day numbers with a fraction of a day: 32730 s gives 09:05:30 and 38400 s
// gives 10:40:00. There are four packets with the wind from the east, two T special points, one D
// point, and three attributes of integer, string and binary type.
void FillSummaryFlight(TMeteoDataRecords& mdr) {
  mdr.Init();
  mdr.SynoptIndex = "27612";
  mdr.StatDescript = "Долгопрудный \"Север\"";
  mdr.Overcast = "3/2";
  mdr.FProbe.Serial = "K7-1";
  mdr.FCollectStartTime = 45356.0 + 32730.0 / 86400.0;  // 05.03.2024 09:05:30
  mdr.FCollectStopTime = 45356.0 + 38400.0 / 86400.0;   // 10:40:00
  const double heights[] = {150.5, 600, 1500, 12000.25};
  const double speeds[] = {10, 20, 40, 50};
  for (int i = 0; i < 4; ++i) {
    zpUniPacket p{};
    p.HeightGeoid = heights[i];
    // π/2 radians shows in the summary as 90 deg.
    p.VaSetRad(kDesignPi / 2);  // from the east
    p.Vwind = speeds[i];
    mdr.AddElemData(p);
  }
  mdr.Tropopa1.isFound = true;
  mdr.Tropopa1.HeightFrom = 11000.5;
  mdr.SpecPointsT.Add(mdr.Data[0], 0);
  mdr.SpecPointsT.Add(mdr.Data[2], 2);
  mdr.SpecPointsD.Add(mdr.Data[1], 1);
  const std::int32_t gmt = 3;
  mdr.Att_Ptr_Set("gmt", &gmt, udtInt32, 4);
  mdr.Att_Str_Set("znd:sn", "K7-1");
  const unsigned char blob[3] = {0x00, 0xab, 0xff};
  mdr.Att_Ptr_Set("blob", blob, udtBinary, 3);
}

}  // namespace

// Wind 0-1 km is 15.0, the mean of 10 and 20 from the two packets below 1000 m. The text rounds
// 12000.25 to one decimal, while the JSON keeps it exact. The one D point is counted under wind
// direction.
TEST(FlightSummary, TextAndJson) {
  TMeteoDataRecords mdr;
  FillSummaryFlight(mdr);
  const TFlightSummary s = SummarizeFlight(mdr);
  EXPECT_EQ(FlightSummaryText(s),
            "station index: 27612\n"
            "station description: Долгопрудный \"Север\"\n"
            "cloud code: 3/2\n"
            "probe serial: K7-1\n"
            "probe sensor serial: \n"
            "probe date: \n"
            "packets: 4\n"
            "start: 05.03.2024 09:05:30\n"
            "stop: 05.03.2024 10:40:00\n"
            "least height: 150.5 m\n"
            "greatest height: 12000.2 m\n"
            "tropopause 1: 11000.5 m\n"
            "tropopause 2: none\n"
            "special points: T 2, U 0, wind speed 0, wind direction 1\n"
            "wind 0-1 km: 15.0 m/s from 90 deg\n"
            "attributes: 3\n"
            "  gmt: 3\n"
            "  znd:sn (Серийный номер зонда): K7-1\n"
            "  blob: 00abff\n");
  const std::string json = FlightSummaryJson(s);
  for (const char* part :
       {"{\"stationIndex\":\"27612\",\"stationDescription\":\"Долгопрудный \\\"Север\\\"\"",
        "\"packets\":4,", "\"start\":\"2024-03-05T09:05:30\"", "\"stop\":\"2024-03-05T10:40:00\"",
        "\"leastHeight\":150.5,", "\"greatestHeight\":12000.25,", "\"tropopause1\":11000.5,",
        "\"tropopause2\":null,",
        "\"specialPoints\":{\"temperature\":2,\"humidity\":0,\"windSpeed\":0,\"windDirection\":1}",
        "{\"key\":\"gmt\",\"name\":\"\",\"type\":4,\"value\":\"3\"}",
        "{\"key\":\"blob\",\"name\":\"\",\"type\":12,\"value\":\"00abff\"}]}\n"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;
}

// A default-constructed flight without Init gives zero packets and no heights. The JSON writes
// null for these and the text writes "none".
TEST(FlightSummary, EmptyFlightHasNoHeightsAndNoWind) {
  TMeteoDataRecords mdr;
  const TFlightSummary s = SummarizeFlight(mdr);
  EXPECT_EQ(s.Packets, 0);
  EXPECT_FALSE(s.MinHeight.has_value());
  EXPECT_FALSE(s.Wind1kmSpeed.has_value());
  const std::string json = FlightSummaryJson(s);
  EXPECT_NE(json.find("\"leastHeight\":null"), std::string::npos);
  EXPECT_NE(json.find("\"wind1km\":null"), std::string::npos);
  EXPECT_NE(FlightSummaryText(s).find("wind 0-1 km: none\n"), std::string::npos);
}
