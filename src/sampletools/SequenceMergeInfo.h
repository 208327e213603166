#pragma once

#include <QDateTime>
#include <QString>

// One sequence of the merge dialog's automatic list: its time span, the
// acquisition settings that may break a group, and its place in a group.
struct SequenceMergeInfo {
    QDateTime firstTime; // first record, UTC
    QDateTime lastTime;  // last record, UTC
    QString lpmLimit;    // "Limit_lpm_detection_size"
    QString vignettingLimit; // "Vignetting_lower_limit_size"
    QString saveImages;  // "Save_images"
    QString appendicesRatio; // "Appendices_ratio"
    QString params;      // the values of the checked criteria, joined with ","
    QString deltaT;      // seconds since the previous listed sequence ended; empty for the first
    QString mergeHead;   // the head of the group this sequence joins; empty for a head
    int mergeCount = 0;  // a head: sequences in its group, itself included; 0 for a member
};
