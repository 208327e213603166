#pragma once

#include "instrument/EthOwedAnswers.h"

#include <string>

// Mode and power control of the instrument's controller: supervisor mode
// (where configuration and service commands are taken), the processing unit's
// power and its Ethernet link. Each call holds the instrument lock; refused
// (another thread's exchange is running) it fails like a silent instrument.

// "LP" or "HF", learnt from the supervisor banner; empty until the first entry.
extern std::string sensor_model;

// Result codes of su_mode and pu_power.
enum : int {
    SU_FAILED = 0,
    SU_USER = 1,
    SU_SUPERVISOR_LP = 2,
    SU_SUPERVISOR_HF = 3
};

// Enters supervisor mode ("$SU;") or leaves it ("$USER;").
int su_mode(bool supervisor);
// Powers the processing unit and waits until it is ready (and alive when on);
// the code of its own su_mode(true) on success, else 0.
int pu_power(bool on);
// Asks the processing unit to bring its Ethernet link up or down. A link
// brought up may lead to another unit, or to one sending from another port:
// its sender is learnt again.
bool pu_ethlink(bool on);
// Powers the processing unit off, which drops whatever it had yet to send,
// then on, and brings its Ethernet link up (with switchOff false, only the
// last two): how far it went. Answers still due on the serial line (late
// ones of earlier commands) are taken first, never for the restart's own,
// and its supervisor mode is asked patiently, so that a slow controller's
// answers do not pile up.
UnitRestart pu_restart(bool switchOff = true);
// How many times the processing unit was switched off in this run; after
// each, its camera has its own settings again.
int pu_power_off_count();
// Sends the controller's reboot, taken in supervisor mode only: false when
// the command could not be sent.
bool su_reboot();
