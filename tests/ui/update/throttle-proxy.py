#!/usr/bin/env python3
"""Loopback TCP proxy that forwards server-to-client bytes at a fixed rate, so a
download from the devserver lasts long enough to watch its progress.
Usage: throttle-proxy.py LISTEN_PORT TARGET_PORT BYTES_PER_SECOND"""
import asyncio
import sys

listen_port, target_port, rate = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
CHUNK = 16 * 1024


async def pipe(reader, writer, limited):
    try:
        while True:
            data = await reader.read(CHUNK)
            if not data:
                break
            writer.write(data)
            await writer.drain()
            if limited:
                await asyncio.sleep(len(data) / rate)
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, server_writer, False), pipe(server_reader, client_writer, True))


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


asyncio.run(main())
