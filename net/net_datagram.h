// Shared between the datagram driver and its console commands.
#pragma once

#include <cstdint>

#include "net.h"


// Outcomes of Datagram_ProcessPacket besides -1, 1 and 2.
constexpr int DGRM_CONTINUE = 0;  // nothing delivered: read the next packet
constexpr int DGRM_STOP = -2;     // a stale datagram: stop reading for this call

// The ban: IPv4 address and mask in network byte order. Address 0: no ban.
extern uint32_t dgrm_banaddr;
extern uint32_t dgrm_banmask;

// The datagram driver's index in the driver table.
int DGRM_DriverLevel();

void DGRM_StatsCommand();
void DGRM_BanCommand();
void DGRM_TestCommand();
void DGRM_Test2Command();
