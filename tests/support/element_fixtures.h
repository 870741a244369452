// Element-set files of every format the importer reads, small and written
// from the formats' published descriptions, for the readers' unit tests
// and the importer's end-to-end tests alike. The OMM files all hold the
// same two sets, kOmmFirst and kOmmSecond below, so that every format can
// be checked against one expectation.
#pragma once

#include <string>

namespace orbcull::test {

// --- Two-line sets ---------------------------------------------------------

// Three sets, LF line ends: a comment and a blank line, then
//   line 2: "ISS (ZARYA)", 25544, epoch 08264.51782528 (2008, day
//           264.51782528), first derivative -.00002182, inclination
//           51.6416, node 247.4627, eccentricity .0006703, perigee
//           130.5360, mean anomaly 325.0288, mean motion 15.72125391,
//           revolution 56353;
//   line 6: a name line with "0 " before the name "ALPHA FIVE", Alpha-5
//           catalog field A0001 (100001), epoch 24060.75 (2024, day
//           60.75), derivative .00012345, inclination 97.4012, node
//           123.4567, eccentricity .0012345, perigee 234.5678, mean
//           anomaly 125.4321, mean motion 15.20123456, revolution 1234;
//   line 9: no name line, catalog field 00005, epoch 99001.00000000 (1999,
//           day 1), derivative +.00000023, inclination 34.2682, node
//           348.7242, eccentricity .1859667, perigee 331.7664, mean anomaly
//           19.3264, mean motion 10.82419157, revolution 41366; columns
//           past 69 on both lines, which count for nothing.
inline const std::string kTwoLineSets =
    "# Two-line and three-line element sets\n"
    "ISS (ZARYA)\n"
    "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n"
    "\n"
    "0 ALPHA FIVE  \n"
    "1 A0001U 24001A   24060.75000000  .00012345  00000-0  12345-3 0  9995\n"
    "2 A0001  97.4012 123.4567 0012345 234.5678 125.4321 15.20123456 12341\n"
    "1 00005U 58002B   99001.00000000 +.00000023  00000-0  28098-4 0  4754 past 69\n"
    "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667 ignored\n";

// Line 1 and line 2 of the ISS set alone (no line ends), for tests that
// build broken sets from them.
inline const std::string kIssLine1 =
    "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927";
inline const std::string kIssLine2 =
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

// --- OMM: the same two sets in CSV, XML, JSON and KVN -----------------------
//
// kOmmFirst, line 2 of the CSV: OBJECT_NAME "ISS (ZARYA)", NORAD_CAT_ID
//   25544, EPOCH 2020-10-13T04:52:48.472320 (2020, day 287 + 17568.47232 /
//   86400), MEAN_MOTION 15.49326599, ECCENTRICITY .0001831, INCLINATION
//   51.6443, RA_OF_ASC_NODE 117.9651, ARG_OF_PERICENTER 72.5549,
//   MEAN_ANOMALY 57.7946, MEAN_MOTION_DOT .00001356, REV_AT_EPOCH 24888.
// kOmmSecond, line 3: OBJECT_NAME `NEW SAT, "B"`, NORAD_CAT_ID 123456789,
//   EPOCH 2024-02-29T23:59:59.999Z (2024, day 60 + 86399.999 / 86400),
//   MEAN_MOTION 1.00271, ECCENTRICITY 0, INCLINATION 0.05, RA_OF_ASC_NODE
//   90, ARG_OF_PERICENTER 0, MEAN_ANOMALY 180.5; no MEAN_MOTION_DOT and no
//   REV_AT_EPOCH (both then 0).

// The columns in the order public catalogs write them.
inline const std::string kOmmCsv =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
    "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
    "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n"
    "ISS (ZARYA),1998-067A,2020-10-13T04:52:48.472320,15.49326599,.0001831,51.6443,"
    "117.9651,72.5549,57.7946,0,U,25544,999,24888,.32457E-4,.1356E-4,0\n"
    "\"NEW SAT, \"\"B\"\"\",2024-999A,2024-02-29T23:59:59.999Z,1.00271,0,0.05,90,0,180.5,"
    "0,U,123456789,1,,0,,0\n";

// Other columns in another order, every field quoted, CR LF line ends, a
// header quoted too.
inline const std::string kOmmCsvReordered =
    "\"NORAD_CAT_ID\",\"MEAN_ANOMALY\",\"ARG_OF_PERICENTER\",\"RA_OF_ASC_NODE\","
    "\"INCLINATION\",\"ECCENTRICITY\",\"MEAN_MOTION\",\"EPOCH\",\"OBJECT_NAME\","
    "\"MEAN_MOTION_DOT\",\"REV_AT_EPOCH\"\r\n"
    "\"25544\",\"57.7946\",\"72.5549\",\"117.9651\",\"51.6443\",\"0.0001831\","
    "\"15.49326599\",\"2020-10-13T04:52:48.472320\",\"ISS (ZARYA)\",\"0.00001356\","
    "\"24888\"\r\n"
    "\"123456789\",\"180.5\",\"0\",\"90\",\"0.05\",\"0\",\"1.00271\","
    "\"2024-02-29T23:59:59.999Z\",\"NEW SAT, \"\"B\"\"\",\"\",\"\"\r\n";

// An NDM that holds both as OMM segments; the first set starts on line 3,
// the second on line 39.
inline const std::string kOmmXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ndm>\n"
    "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\n"
    "  <header><CREATION_DATE>2020-10-13T12:00:00</CREATION_DATE>"
    "<ORIGINATOR>TEST</ORIGINATOR></header>\n"
    "  <body>\n"
    "    <segment>\n"
    "      <metadata>\n"
    "        <OBJECT_NAME>ISS (ZARYA)</OBJECT_NAME>\n"
    "        <OBJECT_ID>1998-067A</OBJECT_ID>\n"
    "        <CENTER_NAME>EARTH</CENTER_NAME>\n"
    "        <REF_FRAME>TEME</REF_FRAME>\n"
    "        <TIME_SYSTEM>UTC</TIME_SYSTEM>\n"
    "        <MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY>\n"
    "      </metadata>\n"
    "      <data>\n"
    "        <meanElements>\n"
    "          <EPOCH>2020-10-13T04:52:48.472320</EPOCH>\n"
    "          <MEAN_MOTION>15.49326599</MEAN_MOTION>\n"
    "          <ECCENTRICITY>.0001831</ECCENTRICITY>\n"
    "          <INCLINATION>51.6443</INCLINATION>\n"
    "          <RA_OF_ASC_NODE>117.9651</RA_OF_ASC_NODE>\n"
    "          <ARG_OF_PERICENTER>72.5549</ARG_OF_PERICENTER>\n"
    "          <MEAN_ANOMALY>57.7946</MEAN_ANOMALY>\n"
    "        </meanElements>\n"
    "        <tleParameters>\n"
    "          <EPHEMERIS_TYPE>0</EPHEMERIS_TYPE>\n"
    "          <CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE>\n"
    "          <NORAD_CAT_ID>25544</NORAD_CAT_ID>\n"
    "          <ELEMENT_SET_NO>999</ELEMENT_SET_NO>\n"
    "          <REV_AT_EPOCH>24888</REV_AT_EPOCH>\n"
    "          <BSTAR>.32457E-4</BSTAR>\n"
    "          <MEAN_MOTION_DOT>.1356E-4</MEAN_MOTION_DOT>\n"
    "          <MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT>\n"
    "        </tleParameters>\n"
    "      </data>\n"
    "    </segment>\n"
    "  </body>\n"
    "</omm>\n"
    "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\n"
    "  <header><CREATION_DATE>2024-03-01T00:00:00</CREATION_DATE></header>\n"
    "  <body><segment>\n"
    "    <metadata><OBJECT_NAME>NEW SAT, &quot;B&quot;</OBJECT_NAME></metadata>\n"
    "    <data>\n"
    "      <meanElements>\n"
    "        <EPOCH>2024-02-29T23:59:59.999Z</EPOCH><MEAN_MOTION>1.00271</MEAN_MOTION>\n"
    "        <ECCENTRICITY>0</ECCENTRICITY><INCLINATION>0.05</INCLINATION>\n"
    "        "
    "<RA_OF_ASC_NODE>90</RA_OF_ASC_NODE><ARG_OF_PERICENTER>0</ARG_OF_PERICENTER>\n"
    "        <MEAN_ANOMALY>180.5</MEAN_ANOMALY>\n"
    "      </meanElements>\n"
    "      <tleParameters><NORAD_CAT_ID>123456789</NORAD_CAT_ID></tleParameters>\n"
    "    </data>\n"
    "  </segment></body>\n"
    "</omm>\n"
    "</ndm>\n";

// An array of two objects, the first with numbers as numbers, the second
// with every number as a string; the first starts on line 2, the second
// on line 16.
inline const std::string kOmmJson =
    "[\n"
    "  {\n"
    "    \"OBJECT_NAME\": \"ISS (ZARYA)\",\n"
    "    \"OBJECT_ID\": \"1998-067A\",\n"
    "    \"EPOCH\": \"2020-10-13T04:52:48.472320\",\n"
    "    \"MEAN_MOTION\": 15.49326599,\n"
    "    \"ECCENTRICITY\": 0.0001831,\n"
    "    \"INCLINATION\": 51.6443,\n"
    "    \"RA_OF_ASC_NODE\": 117.9651,\n"
    "    \"ARG_OF_PERICENTER\": 72.5549,\n"
    "    \"MEAN_ANOMALY\": 57.7946,\n"
    "    \"NORAD_CAT_ID\": 25544,\n"
    "    \"REV_AT_EPOCH\": 24888,\n"
    "    \"MEAN_MOTION_DOT\": 1.356e-05\n"
    "  },\n"
    "  {\"OBJECT_NAME\": \"NEW SAT, \\\"B\\\"\", \"NORAD_CAT_ID\": \"123456789\",\n"
    "   \"EPOCH\": \"2024-02-29T23:59:59.999Z\", \"MEAN_MOTION\": \"1.00271\",\n"
    "   \"ECCENTRICITY\": \"0\", \"INCLINATION\": \"0.05\", \"RA_OF_ASC_NODE\": \"90\",\n"
    "   \"ARG_OF_PERICENTER\": \"0\", \"MEAN_ANOMALY\": \"180.5\",\n"
    "   \"MEAN_MOTION_DDOT\": null, \"USER_DEFINED\": {\"A\": [1, 2]}}\n"
    "]\n";

// Two messages one after the other, with comments, units and keys the
// importer does not use; the first starts on line 1, the second on line 27.
inline const std::string kOmmKvn =
    "CCSDS_OMM_VERS = 2.0\n"
    "COMMENT written from the published description\n"
    "CREATION_DATE = 2020-10-13T12:00:00\n"
    "ORIGINATOR = TEST\n"
    "\n"
    "OBJECT_NAME = ISS (ZARYA)\n"
    "OBJECT_ID = 1998-067A\n"
    "CENTER_NAME = EARTH\n"
    "REF_FRAME = TEME\n"
    "TIME_SYSTEM = UTC\n"
    "MEAN_ELEMENT_THEORY = SGP4\n"
    "\n"
    "COMMENT mean elements\n"
    "EPOCH = 2020-10-13T04:52:48.472320\n"
    "MEAN_MOTION = 15.49326599 [rev/day]\n"
    "ECCENTRICITY = .0001831\n"
    "INCLINATION = 51.6443 [deg]\n"
    "RA_OF_ASC_NODE = 117.9651 [deg]\n"
    "ARG_OF_PERICENTER = 72.5549 [deg]\n"
    "MEAN_ANOMALY = 57.7946 [deg]\n"
    "EPHEMERIS_TYPE = 0\n"
    "CLASSIFICATION_TYPE = U\n"
    "NORAD_CAT_ID = 25544\n"
    "REV_AT_EPOCH = 24888\n"
    "MEAN_MOTION_DOT = .1356E-4 [rev/day**2]\n"
    "\n"
    "CCSDS_OMM_VERS = 2.0\n"
    "CREATION_DATE = 2024-03-01T00:00:00\n"
    "ORIGINATOR = TEST\n"
    "OBJECT_NAME = NEW SAT, \"B\"\n"
    "EPOCH = 2024-02-29T23:59:59.999Z\n"
    "MEAN_MOTION = 1.00271\n"
    "ECCENTRICITY = 0\n"
    "INCLINATION = 0.05\n"
    "RA_OF_ASC_NODE = 90\n"
    "ARG_OF_PERICENTER = 0\n"
    "MEAN_ANOMALY = 180.5\n"
    "NORAD_CAT_ID = 123456789\n";

}  // namespace orbcull::test
