"""A Modbus TCP (or, given "udp", Modbus UDP) server that no one here wrote
(pymodbus), for kelvara-cli to talk to. Holding registers 0..99 of unit 1
hold 1000 + address; it prints "ready PORT" once it listens and serves until
killed.

usage: /usr/bin/python3 pymodbus_server.py PORT [udp]
"""
import asyncio
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncTcpServer, StartAsyncUdpServer


async def main(port, udp):
    block = ModbusSequentialDataBlock(0, [1000 + a for a in range(100)])
    # zero_mode: register N of a request is address N of the block.
    unit = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={1: unit}, single=False)
    loop = asyncio.get_running_loop()
    loop.call_later(0.3, lambda: print("ready", port, flush=True))
    start = StartAsyncUdpServer if udp else StartAsyncTcpServer
    await start(context=context, address=("127.0.0.1", port))


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), sys.argv[2:] == ["udp"]))
