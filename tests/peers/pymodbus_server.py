#!/usr/bin/python3
"""A plain Modbus TCP server from Debian's python3-pymodbus: a peer that shares no code with the
tool nor with the simulated cabinet, for end-to-end tests of the tool's Modbus TCP side.

Each unit (--units, default 1) holds input registers 30001..30000+N with the value 1000+i at
register 30001+i, and holding registers 40001..40000+N with 2000+i (N = --count, default 64).
Requests travel with the register number less one, as the tool sends them. A unit id that is not
served gets no answer (pymodbus 3.0 as Debian ships it). Once listening, the server prints
"listening on HOST:PORT" on standard output (--port 0 takes a free port); SIGTERM or SIGINT ends
it with status 0.

    /usr/bin/python3 tests/peers/pymodbus_server.py --port 0 [--bind 127.0.0.1] [--units 1,2] [--count 64]
"""
import argparse
import asyncio
import logging
import signal
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer


def unit_context(count):
    # Without zero mode pymodbus adds one to the wire address, so the blocks start at the
    # register numbers themselves.
    return ModbusSlaveContext(
        ir=ModbusSequentialDataBlock(30001, [1000 + i for i in range(count)]),
        hr=ModbusSequentialDataBlock(40001, [2000 + i for i in range(count)]),
        zero_mode=False,
    )


async def serve(args):
    # pymodbus 3.0 logs every client that hangs up as an error; a test reads stderr for real ones.
    logging.disable(logging.ERROR)
    units = [int(u) for u in args.units.split(",") if u.strip()]
    context = ModbusServerContext(slaves={u: unit_context(args.count) for u in units}, single=False)
    server = ModbusTcpServer(context, address=(args.bind, args.port), allow_reuse_address=True)
    task = asyncio.ensure_future(server.serve_forever())
    await server.serving
    host, port = server.server.sockets[0].getsockname()[:2]
    print(f"listening on {host}:{port}", flush=True)

    stop = asyncio.get_running_loop().create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(sig, lambda: stop.done() or stop.set_result(True))
    await stop
    server.server.close()
    task.cancel()
    try:
        await task
    except asyncio.CancelledError:
        pass


def main():
    parser = argparse.ArgumentParser(description="Modbus TCP server with a few registers (pymodbus).")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--units", default="1")
    parser.add_argument("--count", type=int, default=64)
    args = parser.parse_args()
    if not 1 <= args.count <= 125 * 8:
        parser.error("--count takes 1 to 1000 registers")
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
