#include "core/PelTraceMgrDispatcher.h"
#include "instrument/ParamMgt.h"
#include "instrument/params.h"
#include "project/Project.h"

#include "TermCapture.h"
#include "TestFiles.h"
#include "TestSandbox.h"

#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <cstring>

namespace {

param_list_t Built(bool acq)
{
    param_list_t set;
    acq ? init_acqconf_params(&set) : init_hwconf_params(&set);
    return set;
}

// Slot contents as configuration names ("" for a free slot).
QStringList Names(acq_conf_slots_t& slotList)
{
    QStringList out;
    for (param_list_t& s : slotList)
        out << QString::fromStdString(GetConfigurationName(&s));
    return out;
}

acq_conf_slots_t Slots(const QStringList& names)
{
    acq_conf_slots_t out(10);
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        init_acqconf_params(&out[std::size_t(i)]);
        SetParamFromText(&out[std::size_t(i)], "Configuration_name", names[i].toStdString());
    }
    return out;
}

} // namespace

class TestParams : public QObject {
    Q_OBJECT
private slots:
    void defaultValueTexts_data();
    void defaultValueTexts();
    void defaultInstrumentStrings();
    void parameterFileLayout();
    void setFromText_data();
    void setFromText();
    void everyRowRoundTrips_data();
    void everyRowRoundTrips();
    void fileReader_data();
    void fileReader();
    void stringReader_data();
    void stringReader();
    void overlongInstrumentStringIsCut();
    void writerOfTitleOnlySet();
    void byNameAccess();
    void printParams();
    void eraseSlot_data();
    void eraseSlot();
    void copySlots();
    void copiedSetOwnsItsBlock();
    void currentConfiguration();
};

void TestParams::defaultValueTexts_data()
{
    QTest::addColumn<bool>("acq");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("hw title") << false << "Hardware configuration parameters" << "ROOT";
    QTest::newRow("Camera_ref") << false << "Camera_ref" << "UNDEFINED";
    QTest::newRow("IP_adress") << false << "IP_adress" << "192.168.0.128";
    QTest::newRow("Pressure_offset") << false << "Pressure_offset" << "999.000";
    QTest::newRow("Storage_capacity") << false << "Storage_capacity" << "-1";
    QTest::newRow("Aa") << false << "Aa" << "5380.100";
    QTest::newRow("Image_volume") << false << "Image_volume" << "0.650";
    QTest::newRow("Pressure_sensor_ref") << false << "Pressure_sensor_ref" << "";
    QTest::newRow("Configuration_name") << true << "Configuration_name" << "CONFNAME";
    QTest::newRow("Acquisition_frequency") << true << "Acquisition_frequency" << "1.000";
    QTest::newRow("Result_sending") << true << "Result_sending" << "true";
    QTest::newRow("Save_synthetic") << true << "Save_synthetic_data_for_delayed_request" << "false";
    QTest::newRow("Maximal_internal_temperature") << true << "Maximal_internal_temperature" << "40";
}

void TestParams::defaultValueTexts()
{
    QFETCH(bool, acq);
    QFETCH(QString, name);
    QFETCH(QString, text);
    param_list_t set = Built(acq);
    QCOMPARE(int(set.size()), acq ? 21 : 26);
    QCOMPARE(QString::fromStdString(GetParamAsText(&set, name.toStdString())), text);
}

void TestParams::defaultInstrumentStrings()
{
    param_list_t acq = Built(true);
    QCOMPARE(write_params_to_string("", &acq),
             std::string("CONFNAME,1,1.000000,10,1,0,0,1,0,100,0,1000,1.000000,0,10,0,1000,0,40,UNDEFINED"));
    param_list_t hw = Built(false);
    QCOMPARE(write_params_to_string("$HWCONFset:", &hw),
             std::string("$HWCONFset:UNDEFINED,0,UNDEFINED,0,UNDEFINED,0,150,250,,999.000000,2000,2,192.168.0.128,"
                         "0,100,0,3,5380.100098,1.000000,73,0.650000,UNDEFINED,UNDEFINED"));
}

void TestParams::parameterFileLayout()
{
    param_list_t hw = Built(false);
    QVERIFY(write_params_to_file("hw.txt", &hw));
    const QByteArray text = TestFiles::Read("hw.txt");
    QVERIFY(text.startsWith("// Hardware configuration parameters :\n\n"
                            "// Parameter name: Camera_ref, String type, length range: 1 to 15 characters\n"
                            "// Description: KALMIRA serial number\n"
                            "Camera_ref = UNDEFINED\n\n"));
    QVERIFY(text.contains("// Parameter name: Aa, Float type, range: 0 to 1e+06\n"));
    QVERIFY(text.contains("\nAa = 5380.100\n"));
    QVERIFY(text.contains("// Parameter name: Storage_capacity, Internal integer type, do not edit\n"));
    QVERIFY(text.contains("\nStorage_capacity = -1\n"));
    QVERIFY(text.contains("Unit: (\xC2\xB5m^2)/pixel)\n")); // UTF-8 micro sign
    QVERIFY(text.contains("set 999) - Unit: m\n// !!!! Attention"));

    param_list_t acq = Built(true);
    QVERIFY(write_params_to_file("acq.txt", &acq));
    QVERIFY(TestFiles::Read("acq.txt").contains("Acquisition_frequency, Float type, range: 0.001 to 50\n"));

    TermCapture term;
    param_list_t none;
    QVERIFY(!write_params_to_file("none.txt", &none));
    QVERIFY(!QFile::exists("none.txt"));
    QCOMPARE(term.all(), QString("\n[ERROR]: (write_params_to_file) Input parameters map is empty !"));
}

void TestParams::setFromText_data()
{
    QTest::addColumn<bool>("acq");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after"); // value text afterwards

    QTest::newRow("int in range") << false << "Gain" << "12" << "" << "12";
    QTest::newRow("int leading digits") << false << "Gain" << "12abc" << "" << "12";
    QTest::newRow("int no digits reads 0") << false << "Gain" << "abc" << "" << "0";
    QTest::newRow("int above") << false << "Gain" << "60" << "Out of range value for integer Gain : 0<=60<=48" << "0";
    QTest::newRow("int beyond 32 bits does not wrap")
        << false << "Gain" << "4294967308" << "Out of range value for integer Gain : 0<=4294967308<=48" << "0";
    QTest::newRow("int far beyond 64 bits")
        << false << "Gain" << "99999999999999999999999"
        << "Out of range value for integer Gain : 0<=9223372036854775807<=48" << "0";
    QTest::newRow("int top of range") << false << "Shutter" << "60000000" << "" << "60000000";
    QTest::newRow("int below") << false << "Shutter" << "13" << "Out of range value for integer Shutter : 14<=13<=60000000"
                               << "100";
    QTest::newRow("float above") << false << "Exp" << "2.5" << "Out of range value for float Exp : 0<=2.5<=2" << "1.000";
    QTest::newRow("float documented minimum") << true << "Acquisition_frequency" << "0.001" << "" << "0.001";
    QTest::newRow("float below minimum")
        << true << "Acquisition_frequency" << "0.0009" << "Out of range value for float Acquisition_frequency : 0.001<=0.0009<=50"
        << "1.000";
    QTest::newRow("float maximum") << true << "Acquisition_frequency" << "50" << "" << "50.000";
    QTest::newRow("float negative bound") << false << "Pressure_offset" << "-999" << "" << "-999.000";
    QTest::newRow("float beyond float") << false << "Aa" << "1e39" << "Out of range value for float Aa : 0<=1e+39<=1e+06"
                                        << "5380.100";
    QTest::newRow("float nan") << false << "Aa" << "nan" << "Out of range value for float Aa : 0<=nan<=1e+06" << "5380.100";
    QTest::newRow("string empty allowed") << false << "Pressure_sensor_ref" << "" << "" << "";
    QTest::newRow("string empty refused") << false << "Operator_email" << "" << "Out of range length for string Operator_email"
                                          << "UNDEFINED";
    QTest::newRow("string 15") << false << "Camera_ref" << "ABCDEFGHIJKLMNO" << "" << "ABCDEFGHIJKLMNO";
    QTest::newRow("string 16") << false << "Camera_ref" << "ABCDEFGHIJKLMNOP" << "Out of range length for string Camera_ref"
                               << "UNDEFINED";
    const QString forbidden = "Forbidden character (',' ';' or control) in string Camera_ref";
    QTest::newRow("string comma") << false << "Camera_ref" << "SN,42" << forbidden << "UNDEFINED";
    QTest::newRow("string semicolon") << false << "Camera_ref" << "SN;42" << forbidden << "UNDEFINED";
    QTest::newRow("string line feed") << false << "Camera_ref" << "SN\n42" << forbidden << "UNDEFINED";
    QTest::newRow("string tab") << false << "Camera_ref" << "SN\t42" << forbidden << "UNDEFINED";
    QTest::newRow("bool true") << true << "Save_synthetic_data_for_delayed_request" << "true" << "" << "true";
    QTest::newRow("bool 1") << true << "Save_synthetic_data_for_delayed_request" << "1" << "" << "true";
    QTest::newRow("bool 0") << true << "Result_sending" << "0" << "" << "false";
    QTest::newRow("bool false") << true << "Result_sending" << "false" << "" << "false";
    QTest::newRow("bool yes") << true << "Result_sending" << "yes" << "Out of range value for boolean Result_sending" << "true";
    QTest::newRow("internal unchanged") << false << "Storage_capacity" << "7" << "" << "-1";
    QTest::newRow("title unchanged") << true << "Acquisition configuration parameters" << "x" << "" << "ROOT";
    QTest::newRow("missing") << true << "Camera_ref" << "x" << "Missing parameter Camera_ref" << "Missing parameter Camera_ref";
}

void TestParams::setFromText()
{
    QFETCH(bool, acq);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(QString, after);
    TermCapture term;
    param_list_t set = Built(acq);
    const std::string got = SetParamFromText(&set, name.toStdString(), text.toStdString());
    QCOMPARE(QString::fromStdString(got), error);
    if (!error.isEmpty())
        QVERIFY(got.find(' ') != std::string::npos); // callers test for a blank
    QCOMPARE(QString::fromStdString(GetParamAsText(&set, name.toStdString())), after);
}

void TestParams::everyRowRoundTrips_data()
{
    QTest::addColumn<bool>("acq");
    QTest::addColumn<QString>("name");
    for (bool acq : {false, true}) {
        param_list_t set = Built(acq);
        for (std::size_t i = 1; i < set.size(); ++i) {
            if (set[i].type % 2 == 1) // public rows
                QTest::newRow(set[i].name.c_str()) << acq << QString::fromStdString(set[i].name);
        }
    }
}

// A value other than the default on one row survives the parameter file and
// the instrument string, and no other row moves.
void TestParams::everyRowRoundTrips()
{
    QFETCH(bool, acq);
    QFETCH(QString, name);
    param_list_t set = Built(acq);
    const std::string defaults = write_params_to_string("", &set);
    param_def_t* row = find_param(name.toStdString(), &set);
    QVERIFY(param_found(&set, row));
    switch (row->type) {
    case PARAM_INT:
        *static_cast<int32_t*>(row->value) = int32_t(row->max) - 1 > int32_t(row->min) ? int32_t(row->max) - 1
                                                                                       : int32_t(row->max);
        break;
    case PARAM_FLOAT: // three quarters up the range, exact in the file's three decimals
        *static_cast<float*>(row->value) = std::round((row->min + (row->max - row->min) * 0.75f) * 8) / 8;
        break;
    case PARAM_STRING:
        QCOMPARE(set_param_from_string(row, std::string(std::size_t(row->max), 'Z')), std::string());
        break;
    case PARAM_BOOL:
        *static_cast<uint8_t*>(row->value) ^= 1;
        break;
    }
    const std::string wire = write_params_to_string("", &set);
    QVERIFY(wire != defaults);

    QVERIFY(write_params_to_file("rt.txt", &set));
    param_list_t back = Built(acq);
    int written = 0; // a file cannot give an empty value: such a line is skipped
    for (const param_def_t& r : set)
        written += r.type % 2 == 1 && !param_value_to_string(&r).empty();
    QCOMPARE(get_params_from_file("rt.txt", &back), written);
    QCOMPARE(write_params_to_string("", &back), wire);

    // The instrument answers with every value, the internal ones included.
    std::string answer = "$R:";
    for (std::size_t i = 1; i < set.size(); ++i) {
        const std::string v = param_value_to_string(&set[i]);
        answer += (v == "true" ? "1" : v == "false" ? "0" : v) + (i + 1 < set.size() ? "," : ";");
    }
    param_list_t read = Built(acq);
    QCOMPARE(get_params_from_string(answer, "$R:", &read), int(set.size()) - 1);
    QCOMPARE(write_params_to_string("", &read), wire);
}

void TestParams::fileReader_data()
{
    QTest::addColumn<bool>("acq");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("name"); // checked afterwards
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("report");

    QTest::newRow("int out of range") << false << QByteArray("Gain = 60\n") << -1 << "Gain" << "0"
                                      << "\n[ERROR]: (get_params_from_file) Out of range value for integer Gain !";
    QTest::newRow("int beyond 32 bits") << false << QByteArray("Gain = 4294967308\n") << -1 << "Gain" << "0"
                                        << "\n[ERROR]: (get_params_from_file) Out of range value for integer Gain !";
    QTest::newRow("first word of value") << false << QByteArray("Camera_ref = SN 42\n") << 1 << "Camera_ref" << "SN" << "";
    QTest::newRow("slash starts a comment") << false << QByteArray("Calibration_date = 2021/05/05\n") << 1
                                            << "Calibration_date" << "2021" << "";
    QTest::newRow("no blanks") << false << QByteArray("Camera_ref=ABC\n") << 1 << "Camera_ref" << "ABC" << "";
    QTest::newRow("internal ignored") << false << QByteArray("Storage_capacity = 5\nLast_parameters_modification = 202101010000\n")
                                      << 0 << "Storage_capacity" << "-1" << "";
    QTest::newRow("comments only") << false << QByteArray("// a\n// Gain = 60\n\n") << 0 << "Gain" << "0" << "";
    QTest::newRow("bool yes") << true << QByteArray("Result_sending = yes\n") << -1 << "Result_sending" << "true"
                              << "\n[ERROR]: (get_params_from_file) Out of range value for boolean Result_sending !";
    QTest::newRow("bool 0 then true") << true << QByteArray("Result_sending = 0\nAnalog_output_activation = true\n") << 2
                                      << "Result_sending" << "false" << "";
    QTest::newRow("ip 8 chars") << false << QByteArray("IP_adress = 10.0.0.1\n") << 1 << "IP_adress" << "10.0.0.1" << "";
    QTest::newRow("ip 5 chars") << false << QByteArray("IP_adress = 1.2.3\n") << -1 << "IP_adress" << "192.168.0.128"
                                << "\n[ERROR]: (get_params_from_file) Out of range length for string IP_adress !";
    QTest::newRow("float minimum") << true << QByteArray("Acquisition_frequency = 0.001\n") << 1 << "Acquisition_frequency"
                                   << "0.001" << "";
    QTest::newRow("float out of range") << false << QByteArray("Exp = 3\n") << -1 << "Exp" << "1.000"
                                        << "\n[ERROR]: (get_params_from_file) Out of range value for float Exp !";
    QTest::newRow("comma refused") << false << QByteArray("Camera_ref = SN,42\n") << -1 << "Camera_ref" << "UNDEFINED"
                                   << "\n[ERROR]: (get_params_from_file) Forbidden character (',' ';' or control) in string Camera_ref !";
    QTest::newRow("semicolon refused") << false << QByteArray("Light_ref = L;1\n") << -1 << "Light_ref" << "UNDEFINED"
                                       << "\n[ERROR]: (get_params_from_file) Forbidden character (',' ';' or control) in string Light_ref !";
    QTest::newRow("unknown name") << false << QByteArray("Foo = 1\nGain = 3\n") << 1 << "Gain" << "3"
                                  << "\n[WARNING]: (get_params_from_file) Unknown parameter Foo !";
    QTest::newRow("later value wins") << false << QByteArray("Gain = 3\nGain = 4\n") << 2 << "Gain" << "4" << "";
    QTest::newRow("values before an error stay") << false << QByteArray("Gain = 3\nBaud_Rate = 9\n") << -1 << "Gain" << "3"
                                                 << "\n[ERROR]: (get_params_from_file) Out of range value for integer Baud_Rate !";
    QTest::newRow("CR LF") << false << QByteArray("// c\r\nCamera_ref = SN42\r\nGain = 7\r\n\r\n") << 2 << "Camera_ref"
                           << "SN42" << "";
    QTest::newRow("CR LF without blanks") << false << QByteArray("Camera_ref=SN42\r\n") << 1 << "Camera_ref" << "SN42" << "";
    QTest::newRow("no value") << false << QByteArray("Camera_ref =\nGain\n") << 0 << "Camera_ref" << "UNDEFINED" << "";
}

void TestParams::fileReader()
{
    QFETCH(bool, acq);
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, report);
    TestFiles::Write("p.txt", file);
    TermCapture term;
    param_list_t set = Built(acq);
    QCOMPARE(get_params_from_file("p.txt", &set), result);
    QCOMPARE(QString::fromStdString(GetParamAsText(&set, name.toStdString())), value);
    QCOMPARE(term.all(), report);
}

void TestParams::stringReader_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("report");

    const QString all25 = "SN1,2,CONF,5,L1,1,150,250,P1,10.5,7000,2000,2,10.0.0.2,1,100,3,4,5000,1,70,0.6,2021,202101011200,a@b";
    QTest::newRow("25 values") << "$HWCONFread:" + all25 + ";\n" << "$HWCONFread:" << 25 << "";
    QTest::newRow("26 values, last ignored") << "$HWCONFread:" + all25 + ",extra;\n" << "$HWCONFread:" << 25 << "";
    QTest::newRow("24 values") << "$HWCONFread:" + all25.section(',', 0, 23) + ";\n" << "$HWCONFread:" << -1
                               << "\n[ERROR]: (get_params_from_string) Input string has an invalid format, or not enough parameters !";
    QTest::newRow("prefix later in the input") << "noise $HWCONFread:" + all25 + ";" << "$HWCONFread:" << 25 << "";
    QTest::newRow("empty prefix") << all25 + ";" << "" << 25 << "";
    QTest::newRow("prefix absent") << all25 + ";" << "$ACQ:" << -1
                                   << "\n[ERROR]: (get_params_from_string) Prefix \" $ACQ: \" not found !";
    QTest::newRow("control character") << "$H:" + QString(all25).replace("L1", "L\a1") + ";" << "$H:" << -1
                                       << "\n[ERROR]: (get_params_from_string) Forbidden character (',' ';' or control) in string Light_ref !";
    QTest::newRow("integer beyond 32 bits") << "$H:" + QString(all25).replace("7000", "4294967296") + ";" << "$H:" << -1
                                            << "\n[ERROR]: (get_params_from_string) Out of range value for integer Storage_capacity !";
}

void TestParams::stringReader()
{
    QFETCH(QString, input);
    QFETCH(QString, prefix);
    QFETCH(int, result);
    QFETCH(QString, report);
    TermCapture term;
    param_list_t set = Built(false);
    QCOMPARE(get_params_from_string(input.toStdString(), prefix.toStdString(), &set), result);
    QCOMPARE(term.all(), report);
    if (result > 0) {
        QCOMPARE(GetParamAsText(&set, "Camera_ref"), std::string("SN1"));
        QCOMPARE(GetParamAsText(&set, "Storage_capacity"), std::string("7000"));
        QCOMPARE(GetParamAsText(&set, "Pressure_offset"), std::string("10.500"));
        QCOMPARE(GetParamAsText(&set, "Last_parameters_modification"), std::string("202101011200"));
        QCOMPARE(GetParamAsText(&set, "Operator_email"), std::string("a@b"));
    }

    param_list_t none;
    QCOMPARE(get_params_from_string(input.toStdString(), prefix.toStdString(), &none), -1);
}

void TestParams::overlongInstrumentStringIsCut()
{
    QList<PelTraceMgrMsgPtr> traces;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&](PelTraceMgrMsgPtr m) { traces << m; });

    param_list_t acq = Built(true);
    const std::string longName(40, 'N');
    const std::string email(100, 'e');
    std::string answer = "$ACQCONFread:3," + write_params_to_string("", &acq) + ";";
    answer.replace(answer.find("CONFNAME"), 8, longName);
    answer.replace(answer.find("UNDEFINED"), 9, email);
    QCOMPARE(get_params_from_string(answer, "$ACQCONFread:3,", &acq), 20);
    QCOMPARE(GetConfigurationName(&acq), std::string(15, 'N'));
    QCOMPARE(GetParamAsText(&acq, "Operator_email"), std::string(63, 'e'));
    QCOMPARE(GetParamAsText(&acq, "PT_mode"), std::string("1")); // the next field is intact
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 2, 5000);
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Warning));
    QVERIFY(traces[0]->text.contains("Configuration_name cut to 15"));
    QVERIFY(traces[1]->text.contains("Operator_email cut to 63"));
}

void TestParams::writerOfTitleOnlySet()
{
    param_list_t set = Built(true);
    set.resize(1);
    QCOMPARE(write_params_to_string("$X:", &set), std::string("$X:"));
    QCOMPARE(write_params_to_string("", &set), std::string());
}

void TestParams::byNameAccess()
{
    param_list_t hw = Built(false);
    QVERIFY(!param_found(&hw, find_param("camera_ref", &hw)));
    QCOMPARE(find_param("Hardware configuration parameters", &hw), hw.data());
    QCOMPARE(GetConfigurationName(&hw), std::string());
    param_list_t freeSlot;
    QCOMPARE(GetConfigurationName(&freeSlot), std::string());

    TermCapture term;
    param_list_t acq = Built(true);
    QCOMPARE(GetParamAsText(&acq, "Camera_ref"), std::string("Missing parameter Camera_ref"));
    QCOMPARE(term.all(), QString("\n[WARNING]: (GetParamAsText) GetParamAsText Unknown parameter  Camera_ref !"));
}

void TestParams::printParams()
{
    TermCapture term;
    param_list_t none;
    print_params(&none);
    QVERIFY(term.paragraphs.isEmpty());
    param_list_t acq = Built(true);
    print_params(&acq);
    QCOMPARE(term.paragraphs.size(), 22);
    QCOMPARE(term.paragraphs[0], QString("Acquisition configuration parameters :\n"));
    QCOMPARE(term.paragraphs[1], QString("\tAcquisition configuration parameters = ROOT"));
    QCOMPARE(term.paragraphs[21], QString("\tOperator_email = UNDEFINED"));
}

void TestParams::eraseSlot_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("after");
    const QStringList free6{"", "", "", "", "", ""};
    QTest::newRow("middle") << (QStringList{"A", "B", "C", "D"} + free6) << 1 << (QStringList{"A", "C", "D", ""} + free6);
    QTest::newRow("final used") << (QStringList{"A", "B", "C", "D"} + free6) << 3 << (QStringList{"A", "B", "C", ""} + free6);
    QTest::newRow("all ten") << QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"} << 2
                             << QStringList{"A", "B", "D", "E", "F", "G", "H", "I", "J", ""};
    QTest::newRow("index 10") << (QStringList{"A", "B", "C", "D"} + free6) << 10 << (QStringList{"A", "B", "C", "D"} + free6);
    QTest::newRow("free slot before used ones")
        << (QStringList{"A", "", "C", "D"} + free6) << 0 << (QStringList{"", "C", "D", ""} + free6);
    QTest::newRow("erasing a free slot") << (QStringList{"A", "", "C"} + free6 + QStringList{""}) << 1
                                         << (QStringList{"A", "C", ""} + free6 + QStringList{""});
}

void TestParams::eraseSlot()
{
    QFETCH(QStringList, before);
    QFETCH(int, index);
    QFETCH(QStringList, after);
    acq_conf_slots_t s = Slots(before);
    erase_acqconf_slot(&s, unsigned(index));
    QCOMPARE(Names(s), after);
    for (param_list_t& slot : s)
        QVERIFY(slot.empty() || slot.size() == 21);
}

void TestParams::copySlots()
{
    acq_conf_slots_t src = Slots({"A", "B", "C", "D"});
    acq_conf_slots_t dst = Slots({"1", "2", "3", "4", "5", "6", "7", "8"});
    copy_acqconf_slots(&src, &dst);
    QCOMPARE(Names(dst), Names(src));
    copy_acqconf_slots(&src, &dst);
    QCOMPARE(int(dst.size()), 10);

    // Independent: a change on either side leaves the other alone.
    SetParamFromText(&dst[0], "Configuration_name", "Z");
    SetParamFromText(&src[1], "Configuration_name", "Y");
    QCOMPARE(GetConfigurationName(&src[0]), std::string("A"));
    QCOMPARE(GetConfigurationName(&dst[1]), std::string("B"));
    QVERIFY(src[2].front().value != dst[2].front().value);

    copy_acqconf_slots(&src, &src); // a copy onto itself loses nothing
    QCOMPARE(Names(src).mid(0, 4), (QStringList{"A", "Y", "C", "D"}));

    acq_conf_slots_t shorter(3);
    copy_acqconf_slots(&shorter, &dst);
    QCOMPARE(Names(dst), (QStringList{"", "", ""}));
}

void TestParams::copiedSetOwnsItsBlock()
{
    param_list_t a = Built(false);
    SetParamFromText(&a, "Camera_ref", "SN1");
    param_list_t b = a; // two lists, two blocks
    QVERIFY(a.front().value != b.front().value);
    QCOMPARE(static_cast<char*>(b[1].value), static_cast<char*>(b.front().value)); // Camera_ref at block start
    SetParamFromText(&b, "Camera_ref", "SN2");
    QCOMPARE(GetParamAsText(&a, "Camera_ref"), std::string("SN1"));
    clear_params(&a); // b's block stays valid
    QCOMPARE(GetParamAsText(&b, "Camera_ref"), std::string("SN2"));
    a = b;
    b = Built(false);
    QCOMPARE(GetParamAsText(&a, "Camera_ref"), std::string("SN2"));
    param_list_t moved = std::move(a);
    QVERIFY(a.empty());
    QCOMPARE(GetParamAsText(&moved, "Camera_ref"), std::string("SN2"));

    // Rebuilding a set with values brings back every default.
    init_hwconf_params(&moved);
    QCOMPARE(int(moved.size()), 26);
    QCOMPARE(GetParamAsText(&moved, "Camera_ref"), std::string("UNDEFINED"));
    free_params(&moved);
    QVERIFY(moved.empty());
}

void TestParams::currentConfiguration()
{
    acq_conf_slots_t many(14);
    init_acqconf_params(&many[12]);
    ParamMgt::ResetAcqConfSlots(&many);
    QCOMPARE(int(many.size()), 10);
    for (param_list_t& s : many)
        QVERIFY(s.empty());

    Project project;
    g_Project = &project;
    QSignalSpy modeUpdated(&project, &Project::SensorModeUpdated);
    init_hwconf_params(&ParamMgt::SensorHwConf);
    ParamMgt::SensorAcqConf = Slots({"A"});
    time_program_t p;
    std::strcpy(p.acq_conf, "A");
    ParamMgt::SensorTimetable = {p};
    ParamMgt::ClearSensorConfig();
    g_Project = nullptr;
    QVERIFY(ParamMgt::SensorHwConf.empty());
    QCOMPARE(Names(ParamMgt::SensorAcqConf), QVector<QString>(10).toList());
    QCOMPARE(int(ParamMgt::SensorTimetable.size()), 1); // until the project's is loaded
    QCOMPARE(modeUpdated.count(), 1);
}

ZEM_TEST_MAIN(TestParams)
#include "test_params.moc"
