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

With --realistic DIR the devices are of four models of about 300 measured
values each, as the plants this logger is sold for have them: a power
conditioner with 24 MPPT inputs and 96 strings (BenchPCS300), a power meter
with harmonics (BenchMeter300), a string combiner monitor (BenchCombiner300)
and a storage battery with its cells (BenchBattery300). Their definition
files are written into DIR (the root's DeviceXML folder); address a of the
n-th channel is model (n + a) mod 4, so every channel carries all four. Each
model reads its registers in three operations of at most 120 registers, one
per cycle. The values are a mix of the summary kinds: averages for the most,
last values, counter differences (32-bit energy counters with their
maxvalue; the simulator counts up each device's total energy) and status
words summarised as 0. --sim writes the simulator's file for that plant.
--summary-period CODE sets the plant's summary period (1: 1 minute,
2: 5 minutes, 3: 10, 4: 30, 5: 60).

0 channels is a plant with nothing to poll (the idle daemon).

Usage: tools/make_plant.py CHANNELS DEVICES [--interval SECONDS]
                           [--meter DEFINITION [--sim FILE] [--registers N]]
                           [--realistic DIR [--sim FILE]]
                           [--summary-period CODE] > SystemSetting.xml
"""
import argparse
import json
import re
import sys
from pathlib import Path

CHANNEL_NUMBERS = [1, 2, 3, 5]

# The realistic models: per model its settings type and its groups of
# values, each (measurement id, how many, register type, unit, scale
# factor). A group of more than one value is one measurement id with branch
# numbers 01, 02 ... in address order. The third digit of the id is the
# summary kind: 1 average, 3 and 5 last value, 4 counter difference, any
# other a 0 row.
REALISTIC_MODELS = [
    ("BenchPCS300", "PCS", "Bench Power", "BP-300", [
        ("101100", 24, "uint16", "V", 1),      # MPPT input voltage
        ("101101", 24, "uint16", "A", 2),      # MPPT input current
        ("101102", 24, "uint16", "kW", 2),     # MPPT input power
        ("101105", 24, "uint16", "kohm", 0),   # MPPT insulation resistance
        ("102101", 96, "int16", "A", 2),       # string current
        ("111200", 3, "uint16", "V", 1),       # phase voltage
        ("111201", 3, "uint16", "A", 1),       # phase current
        ("111202", 1, "int16", "kW", 1),       # output power
        ("111203", 1, "int16", "kvar", 1),     # reactive power
        ("111204", 1, "uint16", "kVA", 1),     # apparent power
        ("111205", 1, "int16", "", 3),         # power factor
        ("111206", 1, "uint16", "Hz", 2),      # frequency
        ("111210", 24, "uint16", "%", 2),      # harmonic distortion
        ("131005", 16, "int16", "degC", 1),    # temperatures
        ("141000", 8, "uint16", "rpm", 0),     # fan speeds
        ("114202", 1, "uint32", "kWh", 0),     # total energy (counter)
        ("104102", 24, "uint32", "kWh", 1),    # MPPT energies (counters)
        ("133001", 8, "uint32", "h", 0),       # operating hours (last value)
        ("192000", 16, "uint16", "", 0),       # status words
    ]),
    ("BenchMeter300", "ElectricityMeter", "Bench Metering", "BM-300", [
        ("301200", 3, "uint16", "V", 1),       # phase voltage
        ("301201", 3, "uint16", "A", 2),       # phase current
        ("301202", 3, "int16", "kW", 2),       # phase power
        ("301203", 3, "int16", "kvar", 2),     # phase reactive power
        ("301204", 3, "uint16", "kVA", 2),     # phase apparent power
        ("301205", 3, "int16", "", 3),         # phase power factor
        ("301206", 1, "uint16", "Hz", 2),      # frequency
        ("301210", 147, "uint16", "%", 2),     # voltage harmonics 2-50 x 3
        ("301211", 90, "uint16", "%", 2),      # current harmonics 2-31 x 3
        ("304202", 16, "uint32", "kWh", 1),    # energies (counters)
        ("305202", 8, "uint32", "kW", 2),      # maximum demands (last value)
        ("302000", 20, "uint16", "", 0),       # status words
    ]),
    ("BenchCombiner300", "UniversalMeter", "Bench Combiner", "BC-300", [
        ("202101", 240, "int16", "A", 2),      # string current
        ("201100", 10, "uint16", "V", 1),      # bus voltage
        ("231005", 10, "int16", "degC", 1),    # temperatures
        ("204102", 16, "uint32", "kWh", 1),    # string group energies (counters)
        ("202002", 24, "uint16", "", 0),       # string states
    ]),
    ("BenchBattery300", "StorageBattery", "Bench Storage", "BS-300", [
        ("721100", 224, "uint16", "V", 3),     # cell voltage
        ("731005", 32, "int16", "degC", 1),    # module temperature
        ("701100", 1, "uint16", "V", 1),       # pack voltage
        ("701101", 1, "int16", "A", 1),        # pack current
        ("701102", 1, "int16", "kW", 2),       # charge and discharge power
        ("721034", 1, "uint16", "%", 1),       # remaining capacity
        ("721035", 1, "uint16", "%", 1),       # state of health
        ("703102", 1, "uint32", "kWh", 1),     # charged energy (last value)
        ("713102", 1, "uint32", "kWh", 1),     # discharged energy (last value)
        ("704102", 2, "uint32", "kWh", 1),     # charge counters
        ("792000", 35, "uint16", "", 0),       # alarm words
    ]),
]
# Registers one read of a realistic model takes at most, and where the
# reads start (every block at a multiple of this stride).
BLOCK_REGISTERS = 120
BLOCK_STRIDE = 128
COUNTER_MAX = "4294967295"


def realistic_layout(groups):
    """The variables of a model with their addresses: a list of (name, id,
    type, unit, scale, address, width), and the reads: (start, count)."""
    variables = []
    blocks = []
    start = 0
    used = 0
    for measurement_id, count, kind, unit, scale in groups:
        width = 2 if kind == "uint32" else 1
        for n in range(count):
            if used + width > BLOCK_REGISTERS:
                blocks.append((start, used))
                start += BLOCK_STRIDE
                used = 0
            name = "V%s_%d" % (measurement_id, n + 1)
            variables.append((name, measurement_id, kind, unit, scale, start + used, width))
            used += width
    blocks.append((start, used))
    return variables, blocks


def realistic_definition(file_name, device_type, manufacturer, model, groups):
    variables, blocks = realistic_layout(groups)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Written by tools/make_plant.py (realistic models): a bench-only model of %d"
             " measured values in %d reads. -->" % (len(variables), len(blocks)),
             '<lggrdev:Devices xmlns:lggrdev="urn:orvf:device-definition:1" FileName="%s.xml" Version="1">'
             % file_name,
             "  <lggrdev:Device>",
             "    <lggrdev:DeviceInfo>",
             "      <lggrdev:Type>%s</lggrdev:Type>" % device_type,
             "      <lggrdev:Manufacturer>%s</lggrdev:Manufacturer>" % manufacturer,
             "      <lggrdev:Model>%s</lggrdev:Model>" % model,
             "      <lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode>",
             "      <lggrdev:ExpressionNo>Dec</lggrdev:ExpressionNo>",
             "    </lggrdev:DeviceInfo>",
             "    <lggrdev:Operations>",
             '      <lggrdev:OperationSequence Mode="Logging" SequenceId="1">']
    for n in range(len(blocks)):
        lines.append("        <lggrdev:OperationId>%d</lggrdev:OperationId>" % (n + 1))
    lines.append("      </lggrdev:OperationSequence>")
    for n, (start, count) in enumerate(blocks):
        lines += ['      <lggrdev:OperationInfo Mode="read" OperationId="%d">' % (n + 1),
                  '        <lggrdev:Query QueryId="1" Function="3" Address="%d" Number="%d"/>' % (start, count),
                  "        <lggrdev:Response>",
                  "          <lggrdev:ResponseId>1</lggrdev:ResponseId>",
                  '          <lggrdev:Normal><lggrdev:Condition Mode="TRUE"/></lggrdev:Normal>',
                  "        </lggrdev:Response>",
                  "      </lggrdev:OperationInfo>"]
    lines += ["    </lggrdev:Operations>", "    <lggrdev:Properties>", "      <lggrdev:Property>",
              "        <lggrdev:Variables>"]
    for name, measurement_id, kind, unit, scale, address, _ in variables:
        extra = ' maxvalue="%s"' % COUNTER_MAX if measurement_id[2] == "4" else ""
        lines.append('          <lggrdev:VariableInfo Type="%s" Name="%s" Address="%d" ScaleFactor="%d"'
                     ' MeasurementId="%s" Unit="%s"%s/>' % (kind, name, address, scale, measurement_id, unit, extra))
    lines += ["        </lggrdev:Variables>",
              "      </lggrdev:Property>",
              "      <lggrdev:Queries>",
              '        <lggrdev:QueryInfo Name="read" QueryId="1">',
              '          <lggrdev:VariableInfo Type="char" Name="SlaveAddress"/>',
              '          <lggrdev:VariableInfo Type="char" Name="Function"/>',
              '          <lggrdev:VariableInfo Type="uint16" Name="Address"/>',
              '          <lggrdev:VariableInfo Type="uint16" Name="Number"/>',
              '          <lggrdev:VariableInfo Type="uint16" Name="ErrorCheck"/>',
              "        </lggrdev:QueryInfo>",
              "      </lggrdev:Queries>",
              "      <lggrdev:Responses>",
              '        <lggrdev:ResponseInfo Name="read reply" ResponseId="1">',
              '          <lggrdev:VariableInfo Type="char" Name="SlaveAddress"/>',
              '          <lggrdev:VariableInfo Type="char" Name="Function"/>',
              '          <lggrdev:VariableInfo Type="char" Name="ByteCount"/>',
              '          <lggrdev:VariableInfo Type="unknownbinary" Name="Data"/>',
              '          <lggrdev:VariableInfo Type="uint16" Name="ErrorCheck"/>',
              "        </lggrdev:ResponseInfo>",
              "      </lggrdev:Responses>",
              "      <lggrdev:ErrorCheck>CRC</lggrdev:ErrorCheck>",
              "    </lggrdev:Properties>",
              "  </lggrdev:Device>",
              "</lggrdev:Devices>", ""]
    return "\n".join(lines)


def realistic_model(channel_position, address):
    return REALISTIC_MODELS[(channel_position + address) % len(REALISTIC_MODELS)]


def realistic_registers(groups, position, address):
    """The simulator's register blocks of one device: every value a fixed
    reading of its own, but the first value a power curve over the day and
    the first counter counting up its energy."""
    variables, _ = realistic_layout(groups)
    values = {}
    counter = None
    curve = {"table": "holding", "register": variables[0][5], "words": 1, "sunrise": 6.0, "sunset": 18.0,
             "peak": 3000}
    for n, (_, measurement_id, kind, _, _, register, width) in enumerate(variables):
        if width == 2:
            reading = position * 1000000 + address * 10000 + n
            values[register] = reading >> 16
            values[register + 1] = reading & 0xFFFF
            if measurement_id[2] == "4" and counter is None:
                counter = {"table": "holding", "register": register, "words": 2, "start": reading, "scale": 1.0}
        else:
            values[register] = (position * 1000 + address * 30 + n) % 30000
    blocks = []
    for register in sorted(values):
        if blocks and blocks[-1]["start"] + len(blocks[-1]["values"]) == register:
            blocks[-1]["values"].append(values[register])
        else:
            blocks.append({"start": register, "values": [values[register]]})
    return blocks, counter, curve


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


def meter_entry(channel, address, device_id, definition, device_type="ElectricityMeter"):
    return ('        <address no="%d">\n'
            "          <deviceId>%d</deviceId>\n"
            "          <deviceName>MET-%d-%02d</deviceName>\n"
            "          <modbusAddress>%d</modbusAddress>\n"
            "          <errorWaitingTime>60</errorWaitingTime>\n"
            "          <type>%s</type>\n"
            "          <deviceSettingFile>%s</deviceSettingFile>\n"
            "          <databit>3</databit>\n"
            "          <stopbit>0</stopbit>\n"
            "          <parity>255</parity>\n"
            "          <comInterval>0</comInterval>\n"
            "          <comEnabled>1</comEnabled>\n"
            "        </address>\n" % (address, device_id, channel, address, address, device_type, definition))


def sim_device(address, holding):
    return {"address": address, "backend": "rtu", "slave": address, "baudCode": 3, "dataBitsCode": 3,
            "stopBitsCode": 0, "parityCode": 255, "holding": holding}


def sim_plant(channels, devices, registers, realistic=False):
    plant = {"utcOffsetMinutes": 540, "channels": []}
    for position, channel in enumerate(CHANNEL_NUMBERS[:channels], start=1):
        entries = []
        for address in range(1, devices + 1):
            if realistic:
                groups = realistic_model(position, address)[4]
                holding, counter, curve = realistic_registers(groups, position, address)
                entry = sim_device(address, holding)
                entry["curve"] = curve
                if counter:
                    entry["counter"] = counter
            else:
                entry = sim_device(address, [{"start": 0, "values": [position * 10000 + address * 100 + r
                                                                     for r in range(registers)]}])
            entries.append(entry)
        plant["channels"].append({"number": channel, "type": "serial", "devices": entries})
    return plant


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("channels", type=int)
    parser.add_argument("devices", type=int)
    parser.add_argument("--interval", type=int, default=60)
    parser.add_argument("--meter")
    parser.add_argument("--sim")
    parser.add_argument("--registers", type=int, default=40)
    parser.add_argument("--realistic")
    parser.add_argument("--summary-period", type=int)
    args = parser.parse_args()
    if not 0 <= args.channels <= len(CHANNEL_NUMBERS) or not 1 <= args.devices <= 31:
        sys.stderr.write("make_plant.py: 0-4 channels of 1-31 devices\n")
        return 2
    if args.sim and not (args.meter or args.realistic):
        sys.stderr.write("make_plant.py: --sim needs --meter or --realistic\n")
        return 2
    if args.meter and args.realistic:
        sys.stderr.write("make_plant.py: --meter or --realistic, not both\n")
        return 2
    if args.realistic:
        folder = Path(args.realistic)
        folder.mkdir(parents=True, exist_ok=True)
        for file_name, device_type, manufacturer, model, groups in REALISTIC_MODELS:
            (folder / (file_name + ".xml")).write_text(
                realistic_definition(file_name, device_type, manufacturer, model, groups))
    sample = (Path(__file__).resolve().parent.parent / "samples" / "SystemSetting.xml").read_text()

    pcs = []
    addresses = {}
    device_id = 0
    for position, channel in enumerate(CHANNEL_NUMBERS[:args.channels], start=1):
        addresses[channel] = []
        for address in range(1, args.devices + 1):
            device_id += 1
            if args.realistic:
                file_name, device_type = realistic_model(position, address)[:2]
                addresses[channel].append(meter_entry(channel, address, device_id, file_name, device_type))
            elif args.meter:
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
    if args.summary_period is not None:
        text = re.sub(r"<summaryPeriod>[^<]*<", "<summaryPeriod>%d<" % args.summary_period, text)
    sys.stdout.write(text)
    if args.sim:
        plant = sim_plant(args.channels, args.devices, args.registers, bool(args.realistic))
        Path(args.sim).write_text(json.dumps(plant, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
