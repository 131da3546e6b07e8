#!/usr/bin/python3
"""A Modbus TCP server written with Debian's python3-pymodbus, standing in for a gateway with
one cabinet behind it at unit id 1: input register 30001+i (address 30000+i on the wire) holds
2000+i, holding register 40001+i (address 40000+i) holds 500+i. Usage: pymodbus_gateway.py PORT. Listens on 127.0.0.1 only; says
"listening" on standard output once it does."""
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer


def main():
    port = int(sys.argv[1])
    unit = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [0] * 100),
        co=ModbusSequentialDataBlock(0, [0] * 100),
        hr=ModbusSequentialDataBlock(0, [(500 + i - 40000) & 0xFFFF for i in range(65535)]),
        ir=ModbusSequentialDataBlock(0, [(2000 + i - 30000) & 0xFFFF for i in range(65535)]),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: unit}, single=False)

    async def run():
        server = asyncio.ensure_future(StartAsyncTcpServer(context=context, address=("127.0.0.1", port)))
        await asyncio.sleep(0.5)
        print("listening", flush=True)
        await server

    asyncio.run(run())


if __name__ == "__main__":
    main()
