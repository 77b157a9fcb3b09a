#!/usr/bin/env python3
"""Writes a SystemSetting.xml for a plant of CHANNELS RS-485 channels with
DEVICES devices each (addresses 1..DEVICES), based on the bundled sample's
general, contact and alert sections. For measuring the daemon on large
plants. Channel 4 of the settings is the ECHONET Lite channel, which the
RS-485 side does not poll, so the channels are numbered 1, 2, 3 and 5.

By default every device is the sample power conditioner, whose definition
file is samples/DeviceXML/KestrelWorks_KW-PCS10.xml (copy the folder into the
root's DeviceXML folder, as tools/measure_daemon.sh does). With --meter every
device is an electricity meter of the definition file named (without .xml,
e.g. BenchMeter40 for bench/BenchMeter40.xml), at 9600 bit/s, 8 data bits,
one stop bit, no parity, Modbus address = RS-485 address; --sim also writes
the simulated communication daemon's device file for that plant
(tools/orvfcd_sim --plant), every device with REGISTERS holding registers
from 0, register r of address a on the n-th channel (n from 1) holding
n * 10000 + a * 100 + r, the values tools/modbus_plant_server serves.

Usage: tools/make_plant.py CHANNELS DEVICES [--interval SECONDS]
                           [--meter DEFINITION [--sim FILE] [--registers N]]
                           > SystemSetting.xml
"""
import argparse
import json
import re
import sys
from pathlib import Path

CHANNEL_NUMBERS = [1, 2, 3, 5]


def pcs_entry(channel, address, device_id):
    name = "PCS-%d-%02d" % (channel, address)
    pcs = ('      <pcs pcsName="%s" manufacturer="Kestrel Works" model="KW-PCS10" serial="S%d%02d">\n'
           "        <pcsGeneral>\n"
           "          <rs485Interface>%d</rs485Interface>\n"
           "          <communicationAddress>%d</communicationAddress>\n"
           "          <timeout>1000</timeout>\n"
           "          <rs485Mode>0</rs485Mode>\n"
           "          <ExpressionNo>0</ExpressionNo>\n"
           "          <delimiterType>0</delimiterType>\n"
           "          <delimiterBytes>0</delimiterBytes>\n"
           "          <ratedOutput>49.5</ratedOutput>\n"
           "          <conversionEfficiency>95</conversionEfficiency>\n"
           "          <numberOfMpptIC>4</numberOfMpptIC>\n"
           "          <solarBatteryPower>60.0</solarBatteryPower>\n"
           "        </pcsGeneral>\n"
           "      </pcs>\n" % (name, channel, address, channel, address))
    entry = ('        <address no="%d">\n'
             "          <deviceId>%d</deviceId>\n"
             "          <deviceName>%s</deviceName>\n"
             "          <errorWaitingTime>60</errorWaitingTime>\n"
             "          <type>PCS</type>\n"
             "          <manufacturer>Kestrel Works</manufacturer>\n"
             "          <model>KW-PCS10</model>\n"
             "          <deviceSettingFile>KestrelWorks_KW-PCS10</deviceSettingFile>\n"
             "          <databit>8</databit>\n"
             "          <stopbit>1</stopbit>\n"
             "          <parity>0</parity>\n"
             "          <comInterval>0</comInterval>\n"
             "          <comEnabled>1</comEnabled>\n"
             "        </address>\n" % (address, device_id, name))
    return pcs, entry


def meter_entry(channel, address, device_id, definition):
    return ('        <address no="%d">\n'
            "          <deviceId>%d</deviceId>\n"
            "          <deviceName>MET-%d-%02d</deviceName>\n"
            "          <modbusAddress>%d</modbusAddress>\n"
            "          <errorWaitingTime>60</errorWaitingTime>\n"
            "          <type>ElectricityMeter</type>\n"
            "          <deviceSettingFile>%s</deviceSettingFile>\n"
            "          <databit>3</databit>\n"
            "          <stopbit>0</stopbit>\n"
            "          <parity>255</parity>\n"
            "          <comInterval>0</comInterval>\n"
            "          <comEnabled>1</comEnabled>\n"
            "        </address>\n" % (address, device_id, channel, address, address, definition))


def sim_plant(channels, devices, registers):
    plant = {"utcOffsetMinutes": 540, "channels": []}
    for position, channel in enumerate(CHANNEL_NUMBERS[:channels], start=1):
        plant["channels"].append({
            "number": channel,
            "type": "serial",
            "devices": [{
                "address": address, "backend": "rtu", "slave": address, "baudCode": 3, "dataBitsCode": 3,
                "stopBitsCode": 0, "parityCode": 255,
                "holding": [{"start": 0, "values": [position * 10000 + address * 100 + r for r in range(registers)]}],
            } for address in range(1, devices + 1)],
        })
    return plant


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("channels", type=int)
    parser.add_argument("devices", type=int)
    parser.add_argument("--interval", type=int, default=60)
    parser.add_argument("--meter")
    parser.add_argument("--sim")
    parser.add_argument("--registers", type=int, default=40)
    args = parser.parse_args()
    if not 1 <= args.channels <= len(CHANNEL_NUMBERS) or not 1 <= args.devices <= 31:
        sys.stderr.write("make_plant.py: 1-4 channels of 1-31 devices\n")
        return 2
    if args.sim and not args.meter:
        sys.stderr.write("make_plant.py: --sim needs --meter\n")
        return 2
    sample = (Path(__file__).resolve().parent.parent / "samples" / "SystemSetting.xml").read_text()

    pcs = []
    addresses = {}
    device_id = 0
    for channel in CHANNEL_NUMBERS[:args.channels]:
        addresses[channel] = []
        for address in range(1, args.devices + 1):
            device_id += 1
            if args.meter:
                addresses[channel].append(meter_entry(channel, address, device_id, args.meter))
            else:
                pcs_text, entry = pcs_entry(channel, address, device_id)
                pcs.append(pcs_text)
                addresses[channel].append(entry)

    device_list = "  <deviceList>\n    <pcsList>\n" + "".join(pcs) + "    </pcsList>\n  </deviceList>\n"
    channel_list = '  <channelList maxDeviceId="%d">\n' % device_id
    for channel in CHANNEL_NUMBERS[:args.channels]:
        channel_list += ('    <channel no="%d">\n      <baudRate>3</baudRate>\n'
                         "      <receptionInterval>%d</receptionInterval>\n      <addressList>\n"
                         % (channel, args.interval))
        channel_list += "".join(addresses[channel])
        channel_list += "      </addressList>\n    </channel>\n"
    channel_list += "  </channelList>\n"

    text = re.sub(r"  <deviceList>.*?</deviceList>\n", lambda _: device_list, sample, flags=re.S)
    text = re.sub(r"  <channelList.*?</channelList>\n", lambda _: channel_list, text, flags=re.S)
    text = re.sub(r"<!--.*?-->\n", "", text, flags=re.S)
    sys.stdout.write(text)
    if args.sim:
        Path(args.sim).write_text(json.dumps(sim_plant(args.channels, args.devices, args.registers), indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
