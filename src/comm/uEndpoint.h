// What a port name stands for: a serial device, or a gateway on the network. A serial device
// never has "://" in its name; on the network the tool speaks Modbus TCP (tcp://HOST[:PORT],
// port 502 unless given) or carries the RTU frames as they are (rtu-tcp://HOST:PORT). With
// the port dialog's protocol "TCP+ModBus" a bare HOST:PORT is a Modbus TCP gateway.
#pragma once

#include <QString>

#include <cstdint>

enum class TEndpointKind { Serial, ModbusTcp, RtuTcp };

struct TEndpoint {
    TEndpointKind Kind = TEndpointKind::Serial;
    QString Host;      // a name, an IPv4 address or an IPv6 address (without its brackets)
    uint16_t Port = 0; // network only
    // How the operator reads it: tcp://HOST:PORT, rtu-tcp://HOST:PORT, or the serial name.
    QString Text() const;
    bool Network() const { return Kind != TEndpointKind::Serial; }
};

// The index of "TCP+ModBus" in the port dialog's protocol list.
constexpr int TcpModbusProtocol = 3;
// Modbus TCP's own port.
constexpr uint16_t ModbusTcpPort = 502;

// Reads name as the operator gave it, for the dialog's protocol (0 "ModBus" ... 3
// "TCP+ModBus"). False, with a message that names the fault, for a network name that cannot
// be used: no host, a port out of 1..65535, a bad IPv6 literal, blanks, an unknown scheme.
bool ParseEndpoint(const QString& name, int protocol, TEndpoint& out, QString& error);

// True when name stands for a gateway on the network rather than a serial device (whether or
// not it is well formed).
bool IsNetworkEndpoint(const QString& name, int protocol = 0);
