// The hooks the alert task provides.
#include "os/kernel/hooks.h"
#include "os/services/alerts/alerts.h"

void AlertsRegisterHooks(OsHooks& h) {
    h.SysStartupSpeakerBeep = SysStartupSpeakerBeep;
    h.OsAlertAppsMayStart = OsAlertAppsMayStart;
    h.OsAlertSounding = OsAlertSounding;
    h.OsAlertNotify = OsAlertNotify;
    h.OsSpeakerBeep = OsSpeakerBeep;
    h.OsAlertIndicatorState = OsAlertIndicatorState;
    h.AlertTaskMain = AlertTaskMain;
    h.OsBeginRadioActivity = OsBeginRadioActivity;
    h.OsEndRadioActivity = OsEndRadioActivity;
    h.OsHoldRadioIndicator = OsHoldRadioIndicator;
    // The hook passes the cadence as a bare array; the four values are read in the struct's field
    // order, on, off, pause, pulses, so the caller's array must hold at least four.
    h.OsAlertSetVibratorCadence = [](const uint16_t* c) {
        OsAlertSetVibratorCadence(VibratorCadence{c[0], c[1], c[2], c[3]});
    };
}
