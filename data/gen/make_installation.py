#!/usr/bin/python3
"""Writes the shipped demo installation of Kelvara.

Run by developers (never by the build) after changing a table below:

    /usr/bin/python3 data/gen/make_installation.py          # rewrite the files
    /usr/bin/python3 data/gen/make_installation.py --check  # only compare
    /usr/bin/python3 data/gen/make_installation.py --workbooks DIR [--cli PATH]

It writes, relative to the data/ folder:
    installation.sql  rows of the parameter database (tables V7111, InvGroup,
                      Invfault, inf_Grid; schema in schema.sql)
    Lst/SysSet.dll    settings file of a fresh installation (INI, UTF-8, CR LF)
    Lst/dJSON.dll     device list with the three demo drives (JSON, UTF-8 BOM)

With --workbooks it writes nothing of the above but each shipped family as a
drive-type workbook, DIR/V7111.xlsx, DIR/MV411.xlsx and DIR/RW911.xlsx (both
language keys in one book), the form a technician imports with
`kelvara-cli type import` or edits into a type of their own. The files are
made by `kelvara-cli type export` (PATH, default build/bin/kelvara-cli) on the
installation of its build, so that they read back exactly as they were
exported; the generated files must be current (--check) first.

Every model family is described once, with its Chinese and English texts side
by side; the Chinese rows go under the plain type key (V7111, MV411, RW911),
the English rows under the key with a trailing X (V7111X, MV411X, RW911X).
Python 3 standard library only.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)

NO_VALUE = 17779  # the program's "no value" marker; never a legal default


# ---------------------------------------------------------------------------
# Display formats, as the program shows a register value.
# ---------------------------------------------------------------------------

def decimals(dot):
    """Decimal places of a numeric format code, None for bits and hex."""
    if 0 <= dot <= 4:
        return dot
    if 20 <= dot <= 49:
        return 0
    if 50 <= dot <= 54:
        return dot - 50
    if 90 <= dot <= 94:
        return dot - 90
    return None


def bits_text(value, nbits):
    out = []
    for n in range(nbits - 1, -1, -1):
        out.append('1' if value & (1 << n) else '0')
        if n % 4 == 0:
            out.append(' ')
    return ''.join(out)


def format_value(raw, dot):
    """Text of a raw value: raw is the 16-bit word (32-bit for codes 50..54)."""
    if raw == NO_VALUE:
        return '-.-'
    if 0 <= dot <= 4 or 50 <= dot <= 54:
        k = dot % 50
        return '%d' % raw if k == 0 else '%.*f' % (k, raw / 10 ** k)
    if 5 <= dot <= 19:
        return bits_text(raw, dot)
    if 20 <= dot <= 49:
        return '%d' % raw
    if 70 <= dot <= 89:
        return 'H.%04X' % (raw & 0xFFFF)
    if 90 <= dot <= 94:
        w = raw & 0xFFFF
        sign = ''
        if w > 0x7FFF:
            w = 65536 - w
            sign = '-'
        return sign + format_value(w, dot - 90)
    return '0.0'


def to_raw(value, dot):
    """Raw register value (signed for codes 90..94) of a value given as shown.

    Numeric codes take the number a technician reads (50.00 for 5000 with two
    decimals); bit patterns and hex codes take the raw word itself."""
    k = decimals(dot)
    if k is None:
        return int(value)
    return int(round(value * 10 ** k))


def display_number(raw, dot):
    """Numeric value of a raw word as shown, None for bits and hex."""
    k = decimals(dot)
    if k is None:
        return None
    if 90 <= dot <= 94 and raw > 0x7FFF:
        raw -= 65536
    return raw / 10 ** k


# ---------------------------------------------------------------------------
# Parameter codes, as the program derives them from the register.
# ---------------------------------------------------------------------------

def code_v7111(reg, prefix='P'):
    if 0xF000 <= reg <= 0xF9FF:
        return '%s%d.%02d' % (prefix, (reg - 0xF000) >> 8, reg & 0xFF)
    if 0xFA00 <= reg <= 0xFDFF:
        return '%s%s.%02d' % (prefix, 'ABCD'[(reg - 0xFA00) >> 8], reg & 0xFF)
    if 0x1F00 <= reg <= 0x1FFE:
        return '%sP.%02d' % (prefix, reg - 0x1F00)
    if 0x7000 <= reg <= 0x70FF:
        return 'D0.%02d' % (reg - 0x7000)
    if 0x7100 <= reg <= 0x71FF:
        return 'D1.%02d' % (reg - 0x7100)
    raise ValueError('register %#x has no V7111 code' % reg)


def code_three_digit(reg, prefix='P'):
    if 0 <= reg <= 899:
        return '%s%d%02d' % (prefix, reg // 100, reg % 100)
    raise ValueError('register %d has no three-digit code' % reg)


def group_base_v7111(group):
    """First register of a group code (P0..P9, PA..PE, PP, D0, D1)."""
    if group[0] in 'PF':
        c = group[1]
        if c.isdigit():
            return 0xF000 + int(c) * 0x100
        if c in 'ABCDE':
            return 0xFA00 + 'ABCDE'.index(c) * 0x100
        if c == 'P':
            return 0x1F00
    return {'D0': 0x7000, 'D1': 0x7100}[group]


def group_base_three_digit(group):
    return int(group[1]) * 100


# ---------------------------------------------------------------------------
# Building and checking the rows.
# ---------------------------------------------------------------------------

class Param:
    __slots__ = ('reg', 'dot', 'default', 'lo', 'hi', 'unit', 'wp',
                 'name', 'desc')

    def __init__(self, t):
        (self.reg, self.dot, default, lo, hi, self.unit, self.wp,
         name_zh, name_en, desc_zh, desc_en) = t
        self.name = {'zh': name_zh, 'en': name_en}
        self.desc = {'zh': desc_zh, 'en': desc_en}
        self.default = to_raw(default, self.dot)
        self.lo = to_raw(lo, self.dot)
        self.hi = to_raw(hi, self.dot)

    def limit_text(self, raw):
        # as the value itself is shown, without the blank a bit pattern ends in
        if 90 <= self.dot <= 94:
            raw &= 0xFFFF
        return format_value(raw, self.dot).rstrip()


def fail(msg):
    sys.exit('make_installation: ' + msg)


def check_family(fam):
    key = fam['keys'][0]
    params = [Param(t) for t in fam['params']]
    code_of = fam['code']
    seen = set()
    for p in params:
        where = '%s register %#x' % (key, p.reg)
        if p.reg in seen:
            fail(where + ': defined twice')
        seen.add(p.reg)
        code_of(p.reg)
        if not (0 <= p.dot <= 19 or 50 <= p.dot <= 54 or 70 <= p.dot <= 89
                or 90 <= p.dot <= 94):
            fail(where + ': unused format code %d' % p.dot)
        if p.wp < 0 or p.wp > 0xFFFF:
            fail(where + ': bad write property')
        if p.reg & 0xFF > 99 and fam['code'] is code_v7111:
            fail(where + ': offsets above 99 cannot be typed as a code')
        # limits and default, compared as the program shows them
        if 90 <= p.dot <= 94:
            # still signed here; the row stores the 16-bit two's complement
            lo, hi, d = p.lo, p.hi, p.default
            if not -32768 <= lo <= hi <= 32767:
                fail(where + ': signed limits out of 16 bits')
            p.default &= 0xFFFF
        else:
            lo, hi, d = p.lo, p.hi, p.default
            if 50 <= p.dot <= 54:
                if not 0 <= lo <= hi <= 0x7FFFFFFF:
                    fail(where + ': bad 32-bit limits')
            elif not 0 <= lo <= hi <= 0xFFFF:
                fail(where + ': limits out of 16 bits')
        if not lo <= d <= hi:
            fail(where + ': default %s outside %s..%s' % (d, lo, hi))
        if not 0 <= p.default <= 0xFFFF or p.default == NO_VALUE:
            fail(where + ': default is not a 16-bit value')
        if 50 <= p.dot <= 54 and (p.reg + 1) not in [q.reg for q in params]:
            fail(where + ': 32-bit value without its high word register')
        for lang in ('zh', 'en'):
            n = p.name[lang]
            if not n or n != n.strip() or '\n' in n or '\r' in n:
                fail(where + ': bad name %r' % n)
            if not p.desc[lang]:
                fail(where + ': no description')
    for reg in fam['must_exist']:
        if reg not in seen:
            fail('%s: register %#x must be defined' % (key, reg))
    # every group listed has parameters in its hundred registers
    for code, _, _ in fam['groups']:
        base = fam['group_base'](code)
        if not any(base <= p.reg < base + 100 for p in params):
            fail('%s: group %s has no parameters' % (key, code))
    # every parameter lies in a listed group
    bases = [fam['group_base'](g[0]) for g in fam['groups']]
    for p in params:
        if not any(b <= p.reg < b + 100 for b in bases):
            fail('%s register %#x: in no listed group' % (key, p.reg))
    # the monitor grid shows only registers the polling list reads
    polled = set()
    for reg, count, _tag in fam['polling']:
        polled.update(range(reg, reg + count))
    if not 1 <= len(fam['grid']) <= 12:
        fail('%s: grid needs 1..12 rows' % key)
    for reg, dot, _, _ in fam['grid']:
        if reg not in polled:
            fail('%s: grid register %#x is not polled' % (key, reg))
    codes = [c for c, _, _ in fam['faults']]
    if len(codes) != len(set(codes)):
        fail('%s: fault code listed twice' % key)
    params.sort(key=lambda p: p.reg)
    return params


def sql_text(s):
    return "'" + s.replace("'", "''") + "'"


def sql_row(table, columns, values):
    out = []
    for v in values:
        out.append(sql_text(v) if isinstance(v, str) else '%d' % v)
    return 'INSERT INTO %s (%s) VALUES (%s);' % (
        table, ','.join(columns), ','.join(out))


def make_sql(checked):
    lines = [
        '-- Generated by data/gen/make_installation.py; edit the tables there '
        'and run it again.',
        '-- Rows of the demo installation: parameters, groups, fault names '
        'and monitor grid',
        '-- rows of the families V7111, MV411 and RW911 (Chinese texts under '
        'the plain key,',
        '-- English texts under the key ending in X).',
        'BEGIN TRANSACTION;',
    ]
    counts = {}
    for fam, params in checked:
        for key, lang in zip(fam['keys'], ('zh', 'en')):
            n = 0
            for p in params:
                lines.append(sql_row(
                    'V7111',
                    ('FunctNo', 'ID', 'Name', 'Default1', 'MaxValue',
                     'MinValue', 'DotPosition', 'DetailDesc', 'DevType',
                     'Unit', 'WriteProperty'),
                    (fam['code'](p.reg), p.reg, p.name[lang], p.default,
                     p.limit_text(p.hi), p.limit_text(p.lo), p.dot,
                     p.desc[lang], key, p.unit, p.wp)))
                n += 1
            counts[('V7111', key)] = n
    for fam, _ in checked:
        for key, li in zip(fam['keys'], (1, 2)):
            for g in fam['groups']:
                lines.append(sql_row(
                    'InvGroup', ('FunctNo', 'FunctGroup', 'DevType', 'Visible'),
                    (g[0], g[li], key, 1)))
            counts[('InvGroup', key)] = len(fam['groups'])
    for fam, _ in checked:
        for key, li in zip(fam['keys'], (1, 2)):
            for f in fam['faults']:
                lines.append(sql_row('Invfault', ('Name', 'InvType', 'Code'),
                                     (f[li], key, f[0])))
            counts[('Invfault', key)] = len(fam['faults'])
    for fam, _ in checked:
        for key, li in zip(fam['keys'], (2, 3)):
            for i, row in enumerate(fam['grid'], 1):
                lines.append(sql_row('inf_Grid',
                                     ('Name', 'Ind', 'dot', 'sType', 'ID'),
                                     (row[li], row[0], row[1], key, i)))
            counts[('inf_Grid', key)] = len(fam['grid'])
    lines.append('COMMIT;')
    return '\n'.join(lines) + '\n', counts


# ---------------------------------------------------------------------------
# Settings file and device list.
# ---------------------------------------------------------------------------

# Device types in the order of the [DevType] section; a device's type index
# points into this list.
DEV_TYPES = [
    ('V7111 通用变频器', 'V7111'),
    ('MV411X 恒压供水', 'MV411X'),
    ('RW911X 空压机', 'RW911X'),
    ('MV411 恒压供水(中文参数)', 'MV411'),
    ('RW911 空压机(中文参数)', 'RW911'),
    ('V7111X General drive', 'V7111X'),
]

TAG_EVERY_ROUND = 0x59
TAG_EVERY_SECOND_ROUND = 0x66


def polling_lines(polling):
    # 01 = station placeholder, 03 = read holding registers; the register is
    # part of the key so that every key of a section is unique.
    return ['0103%04X=%04X%02X' % (reg, count, tag)
            for reg, count, tag in polling]


def make_sysset(checked):
    by_key = {}
    for fam, _ in checked:
        for key in fam['keys']:
            by_key[key] = fam
    sections = [
        ('SYS', [
            ('English', '0'), ('Company', '远程监控'),
            ('CompanyE', 'Remote monitoring'), ('ShowTree', '1'),
            ('TreeWidth', '170'), ('FormMax', '0'), ('FormHeight', '800'),
            ('FormWidth', '1280'), ('FunPrefix', 'P'), ('MaxLen', '12'),
            ('inParam', '1'), ('keyBoard', '1'), ('oscill', '1'),
            ('fault', '1'), ('Background', ''), ('colorBG', '16777215'),
        ]),
        ('Device', [
            ('COM', 'SIM'), ('BandRate', '9600'), ('Parity', 'NO check'),
            ('StopBits', '1'), ('TimeMs', '80'), ('OutTimeMs', '20'),
            ('FaseSend', '0'),
        ]),
        # The keyboard browser opens on P0, the first group of settings.
        ('LayOut', [('DispGrid', '0086006200A0005D'), ('DlgInd', '1')]),
        ('DevType', DEV_TYPES),
    ]
    lines = []
    for name, items in sections:
        lines.append('[%s]' % name)
        lines += ['%s=%s' % kv for kv in items]
        lines.append('')
    # per-type polling lists, then the family fallbacks the program looks for
    # when a type has no section of its own
    for section, key in (('V7111', 'V7111'), ('V7111X', 'V7111X'),
                         ('MV411X', 'MV411X'), ('MV411', 'MV411'),
                         ('RW911X', 'RW911X'), ('RW911', 'RW911'),
                         ('K8111', 'MV411'), ('K5111', 'MV411')):
        lines.append('[%s]' % section)
        lines += polling_lines(by_key[key]['polling'])
        lines.append('')
    for disp, _ in DEV_TYPES:
        if not 3 <= len(disp) <= 28:
            fail('display name %r must have 3..28 characters' % disp)
    return '\r\n'.join(lines[:-1]) + '\r\n'


DEMO_DEVICES = [
    # station, type index, name
    (1, 0, '1号变频器 V7111'),
    (2, 1, '2号水泵 MV411X'),
    (3, 2, '3号空压机 RW911X'),
]


def device_record(station, type_index, max_freq=5000):
    rec = bytearray(60)
    rec[0] = station
    rec[1] = 0x03     # tree node expanded, panel open
    rec[3] = 0        # no desktop animation
    # enabled (polled), reverse button, reverse jog, forward jog, free stop,
    # frequency row
    rec[4] = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x80
    rec[5] = type_index
    rec[28] = max_freq & 0xFF
    rec[29] = max_freq >> 8
    return rec.hex().upper()


def make_devlist():
    devs = [{'Name': name, 'Data': device_record(st, ti)}
            for st, ti, name in DEMO_DEVICES]
    text = json.dumps({'Devs': devs}, ensure_ascii=False,
                      separators=(',', ':'))
    return '\ufeff' + text + '\r\n'


# ---------------------------------------------------------------------------
# The families. Each parameter is one tuple:
#   (register, format code, default, minimum, maximum, unit, write property,
#    Chinese name, English name, Chinese description, English description)
# Default and limits are written as the technician reads them (50.00 Hz, not
# 5000); bit patterns and hex codes as the raw word.
#
# Write property: 0 read-write, odd 1..13 writable only while stopped,
# bit 1 factory-corrected, bit 2 self-learned, bit 3 model dependent,
# 16 write-only, 32 read-only monitoring value.
# ---------------------------------------------------------------------------

RW, SW = 0, 1            # read-write; writable only while stopped
FC, FCS = 2, 3           # factory-corrected (and stop-write)
STS = 5                  # self-learned, stop-write
MD, MDS = 8, 9           # model dependent (and stop-write)
WO = 16                  # write-only
RO = 32                  # read-only monitoring value

DI_FUNCS_ZH = ('0：无功能 1：正转运行 2：反转运行 3：三线式运行控制 4：正转点动 '
               '5：反转点动 6：自由停车 7：外部故障输入 8：频率递增 9：故障复位 '
               '10：频率递减 11：运行暂停 12：多段速端子1 13：多段速端子2 '
               '14：多段速端子3 15：加减速时间选择 16：PID暂停 17：切换到面板控制')
DI_FUNCS_EN = ('0: none 1: forward run 2: reverse run 3: three-wire control '
               '4: forward jog 5: reverse jog 6: coast to stop 7: external fault '
               '8: frequency up 9: fault reset 10: frequency down 11: run pause '
               '12: multi-speed bit 1 13: multi-speed bit 2 14: multi-speed bit 3 '
               '15: ramp time select 16: PID pause 17: switch to keypad control')
DO_FUNCS_ZH = ('0：无输出 1：运行中 2：故障输出 3：频率到达 4：频率水平检测FDT到达 '
               '5：零速运行中 6：电机过载预报警 7：运行准备就绪 8：上限频率到达 '
               '9：下限频率到达 10：通讯控制')
DO_FUNCS_EN = ('0: no output 1: running 2: fault 3: frequency reached '
               '4: FDT level reached 5: running at zero speed 6: motor overload '
               'pre-alarm 7: ready to run 8: upper limit reached 9: lower limit '
               'reached 10: set by communication')
AO_FUNCS_ZH = ('0：运行频率 1：设定频率 2：输出电流 3：输出转矩 4：输出功率 '
               '5：输出电压 6：AI1输入 7：通讯设定')
AO_FUNCS_EN = ('0: running frequency 1: set frequency 2: output current '
               '3: output torque 4: output power 5: output voltage 6: AI1 input '
               '7: set by communication')
FSRC_ZH = ('0：数字设定（掉电不记忆） 1：数字设定（掉电记忆） 2：AI1 3：AI2 '
           '4：面板电位器 5：高速脉冲 6：多段速 7：简易PLC 8：PID 9：通讯给定')
FSRC_EN = ('0: digital, not kept at power-off 1: digital, kept at power-off '
           '2: AI1 3: AI2 4: keypad potentiometer 5: pulse input 6: multi-speed '
           '7: simple PLC 8: PID 9: communication')


# ---------------------------------------------------------------------------
# Rows several families share. A shared row is written without its register
# and placed in a family's table as (register, *NAME); a run of shared rows at
# consecutive registers as *block(first register, NAMES). The helpers below
# build the rows whose texts repeat in every family that has them.
# ---------------------------------------------------------------------------

def block(base, bodies):
    """Shared rows at consecutive registers, the first one at base."""
    return [(base + i, *body) for i, body in enumerate(bodies)]


def selector_rows(base, wp, top, defaults, first_code, choices_zh, choices_en,
                  texts):
    """Function selectors of numbered terminals with one list of choices: the
    first row lists the choices, the others refer to the first one's code.
    texts: Chinese and English name, then the Chinese and English start of
    the description, each with %d for the terminal number."""
    name_zh, name_en, what_zh, what_en = texts
    rows = []
    for i, default in enumerate(defaults):
        n = i + 1
        if i == 0:
            desc_zh = what_zh % n + '。' + choices_zh
            desc_en = what_en % n + '. ' + choices_en
        else:
            desc_zh = what_zh % n + '，选项同' + first_code
            desc_en = what_en % n + ', choices as in ' + first_code
        rows.append((base + i, 0, default, 0, top, '', wp,
                     name_zh % n, name_en % n, desc_zh, desc_en))
    return rows


def di_functions(base, first_code, top, defaults, choices_zh, choices_en):
    """Selectors of terminals DI1, DI2, ..., writable only while stopped."""
    return selector_rows(base, SW, top, defaults, first_code,
                         choices_zh, choices_en,
                         ('DI%d端子功能', 'DI%d function',
                          'DI%d端子的功能', 'Function of terminal DI%d'))


def relay_functions(base, first_code, top, defaults, choices_zh, choices_en,
                    prefix=''):
    """Selectors of relays 1, 2, ... (T1, T2, ... with prefix 'T')."""
    return selector_rows(base, RW, top, defaults, first_code,
                         choices_zh, choices_en,
                         ('继电器' + prefix + '%d功能',
                          'Relay ' + prefix + '%d function',
                          '继电器' + prefix + '%d的输出功能',
                          'Function of relay ' + prefix + '%d'))


def identified_motor_data(base, stator_r, rotor_r, leakage_l, mutual_l,
                          no_load_i):
    """The five motor model values the identification run stores; the
    defaults are those of the family's demo motor."""
    return [
        (base + 0, 3, stator_r, 0.001, 65.535, 'Ω', STS, '定子电阻', 'Stator resistance',
         '电机定子电阻，参数辨识后自动写入', 'Stator resistance of the motor, stored by the identification run'),
        (base + 1, 3, rotor_r, 0.001, 65.535, 'Ω', STS, '转子电阻', 'Rotor resistance',
         '电机转子电阻，参数辨识后自动写入', 'Rotor resistance of the motor, stored by the identification run'),
        (base + 2, 2, leakage_l, 0.01, 655.35, 'mH', STS, '漏感抗', 'Leakage inductance',
         '电机漏感，参数辨识后自动写入', 'Leakage inductance of the motor, stored by the identification run'),
        (base + 3, 1, mutual_l, 0.1, 6553.5, 'mH', STS, '互感抗', 'Mutual inductance',
         '电机互感，参数辨识后自动写入', 'Mutual inductance of the motor, stored by the identification run'),
        (base + 4, 1, no_load_i, 0.1, 6553.5, 'A', STS, '空载电流', 'No-load current',
         '电机空载电流，参数辨识后自动写入', 'No-load current of the motor, stored by the identification run'),
    ]


# Monitoring values
RUNNING_FREQUENCY = (
    2, 0, 0.00, 320.00, 'Hz', RO, '运行频率', 'Running frequency',
    '变频器当前的输出频率', 'Present output frequency')
SET_FREQUENCY = (
    2, 0, 0.00, 320.00, 'Hz', RO, '设定频率', 'Set frequency',
    '当前的目标频率', 'Present target frequency')
OUTPUT_CURRENT = (
    1, 0, 0.0, 6553.5, 'A', RO, '输出电流', 'Output current',
    '输出电流有效值', 'RMS output current')
OUTPUT_VOLTAGE = (
    0, 0, 0, 1000, 'V', RO, '输出电压', 'Output voltage',
    '输出电压有效值', 'RMS output voltage')
BUS_VOLTAGE = (
    0, 0, 0, 1000, 'V', RO, '母线电压', 'DC bus voltage',
    '直流母线电压', 'Voltage of the DC bus')
OUTPUT_POWER = (
    1, 0, 0.0, 1000.0, 'kW', RO, '输出功率', 'Output power',
    '变频器的输出功率', 'Output power of the drive')
OUTPUT_TORQUE = (
    91, 0, -300.0, 300.0, '%', RO, '输出转矩', 'Output torque',
    '输出转矩，以电机额定转矩为100%，负值为制动转矩',
    'Output torque, 100 % = rated motor torque; negative while braking')
DI1_TO_DI6_STATE = (
    6, 0, 0x00, 0x3F, '', RO, 'DI输入状态', 'DI state',
    'DI1～DI6的状态，bit0为DI1，1为有效', 'State of DI1 to DI6, bit0 = DI1, 1 = active')
AI1_VOLTAGE = (
    2, 0, 0.00, 10.00, 'V', RO, 'AI1电压', 'AI1 voltage',
    '模拟输入AI1的电压', 'Voltage at analog input AI1')
MODULE_TEMPERATURE = (
    0, 0, 0, 150, '°C', RO, '模块温度', 'Module temperature',
    '逆变模块的温度', 'Temperature of the inverter module')
PRESENT_FAULT_CODE = (
    0, 0, 0, 99, '', RO, '当前故障代码', 'Present fault code',
    '当前故障的代码，0为无故障', 'Code of the present fault; 0 = none')
SOFTWARE_VERSION = (
    2, 0, 0.00, 655.35, '', RO, '软件版本', 'Software version',
    '控制板软件的版本号', 'Version of the control board software')

# Frequency, commands, start and stop
DIGITAL_FREQUENCY = (
    2, 50.00, 0.00, 320.00, 'Hz', RW, '数字设定频率', 'Digital frequency',
    '频率源为数字设定时的运行频率', 'Running frequency when the frequency source is digital')
COMMAND_SOURCE = (
    0, 2, 0, 2, '', RW, '命令源选择', 'Command source',
    '运行、停机等命令的来源，上位机控制时须设为2。0：操作面板 1：外部端子 2：串口通讯',
    'Where run and stop commands come from; must be 2 for control from '
    'the PC. 0: keypad 1: terminals 2: serial communication')
UPPER_LIMIT_FREQUENCY = (
    2, 50.00, 0.00, 320.00, 'Hz', RW, '上限频率', 'Upper limit frequency',
    '运行频率的上限，不应大于最大频率', 'Highest running frequency; should not exceed the maximum frequency')
RAMP_TIMES = [
    (1, 10.0, 0.0, 3600.0, 's', RW, '加速时间', 'Acceleration time',
     '从0Hz加速到最大频率所用的时间', 'Time to accelerate from 0 Hz to the maximum frequency'),
    (1, 10.0, 0.0, 3600.0, 's', RW, '减速时间', 'Deceleration time',
     '从最大频率减速到0Hz所用的时间', 'Time to decelerate from the maximum frequency to 0 Hz'),
]
CARRIER_FREQUENCY = (
    1, 4.0, 1.0, 16.0, 'kHz', MD, '载波频率', 'Carrier frequency',
    '功率器件的开关频率，出厂值随机型而定', 'Switching frequency of the power stage; the factory value depends on the model')
START_MODE = (
    0, 0, 0, 1, '', RW, '启动方式', 'Start mode',
    '0：直接启动 1：转速跟踪后启动', '0: direct start 1: catch the spinning motor first')
STOP_MODE = (
    0, 0, 0, 1, '', RW, '停机方式', 'Stop mode',
    '0：减速停车 1：自由停车', '0: ramp to stop 1: coast to stop')
DC_BRAKE_CURRENT_AT_STOP = (
    0, 0, 0, 100, '%', RW, '停机直流制动电流', 'DC brake current at stop',
    '停机直流制动的电流，以电机额定电流为100%', 'DC braking current at stop, 100 % = rated motor current')
KEYPAD_PASSWORD = (
    0, 0, 0, 65535, '', WO, '用户密码', 'User password',
    '设置非0值即启用面板密码', 'Any value other than 0 enables the keypad password')

# Motor
MOTOR_TYPE = (
    0, 0, 0, 2, '', SW, '电机类型', 'Motor type',
    '0：普通异步电机 1：变频异步电机 2：永磁同步电机',
    '0: standard induction motor 1: inverter-duty induction motor '
    '2: permanent-magnet synchronous motor')
RATED_VOLTAGE = (
    0, 380, 1, 1000, 'V', MDS, '额定电压', 'Rated voltage',
    '电机铭牌上的额定电压', 'Rated voltage from the motor nameplate')
RATED_FREQUENCY = (
    2, 50.00, 0.01, 320.00, 'Hz', SW, '额定频率', 'Rated frequency',
    '电机铭牌上的额定频率', 'Rated frequency from the motor nameplate')
TORQUE_BOOST = (
    1, 2.0, 0.0, 30.0, '%', MD, '转矩提升', 'Torque boost',
    '低频时提高输出电压，0.0为自动提升，出厂值随机型而定',
    'Extra voltage at low frequency; 0.0 = automatic; the factory value depends on the model')

# Inputs
DI_FILTER_TIME = (
    0, 10, 0, 1000, 'ms', RW, 'DI滤波时间', 'DI filter time',
    'DI端子信号的滤波时间', 'Filter time of the DI inputs')
AI1_FILTER_TIME = (
    2, 0.10, 0.00, 10.00, 's', RW, 'AI1滤波时间', 'AI1 filter time',
    'AI1输入的滤波时间', 'Filter time of input AI1')
AI_CALIBRATION = [
    (3, 1.000, 0.500, 1.500, '', FC, 'AI1校正系数', 'AI1 calibration',
     '出厂时校准的AI1增益，一般不需修改', 'AI1 gain calibrated at the factory; normally left alone'),
    (3, 1.000, 0.500, 1.500, '', FC, 'AI2校正系数', 'AI2 calibration',
     '出厂时校准的AI2增益，一般不需修改', 'AI2 gain calibrated at the factory; normally left alone'),
]

# Protection
MOTOR_OVERLOAD_PROTECTION = (
    0, 1, 0, 1, '', RW, '电机过载保护', 'Motor overload protection',
    '0：关闭 1：开启', '0: off 1: on')
MOTOR_OVERLOAD_FACTOR = (
    2, 1.00, 0.20, 10.00, '', RW, '电机过载保护系数', 'Motor overload factor',
    '调整电机过载保护的动作时间，数值越小保护越快', 'Scales the motor overload time; smaller trips sooner')
OVERCURRENT_STALL = (
    0, 150, 100, 200, '%', RW, '过流失速电流', 'Overcurrent stall level',
    '加速时电流超过此值即暂停加速，以额定电流为100%',
    'Acceleration pauses while the current is above this, 100 % = rated current')
PHASE_LOSS_PROTECTION = [
    (0, 1, 0, 1, '', RW, '输入缺相保护', 'Input phase loss protection',
     '0：关闭 1：开启', '0: off 1: on'),
    (0, 1, 0, 1, '', RW, '输出缺相保护', 'Output phase loss protection',
     '0：关闭 1：开启', '0: off 1: on'),
]
UNDERVOLTAGE_LEVEL = (
    0, 350, 250, 480, 'V', MD, '欠压点', 'Undervoltage level',
    '母线电压低于此值报欠压，出厂值随电压等级而定',
    'Undervoltage is reported below this bus voltage; the factory value depends on the voltage class')
VOLTAGE_CALIBRATION = (
    3, 1.000, 0.900, 1.100, '', FCS, '电压检测校正系数', 'Voltage calibration',
    '出厂时校准的母线电压检测系数，一般不需修改',
    'DC bus measurement factor calibrated at the factory; normally left alone')

# Communication
BAUD_RATE = (
    0, 1, 0, 5, '', RW, '波特率', 'Baud rate',
    '0：4800 1：9600 2：19200 3：38400 4：57600 5：115200',
    '0: 4800 1: 9600 2: 19200 3: 38400 4: 57600 5: 115200')
SERIAL_LINK = [
    (0, 0, 0, 3, '', RW, '数据格式', 'Data format',
     '0：8-N-1无校验 1：8-E-1偶校验 2：8-O-1奇校验 3：8-N-2无校验',
     '0: 8-N-1 no parity 1: 8-E-1 even parity 2: 8-O-1 odd parity '
     '3: 8-N-2 no parity'),
    (0, 1, 1, 247, '', RW, '本机地址', 'Station address',
     '本变频器在RS485总线上的站号，同一总线上不能重复',
     'Station number of this drive on the RS485 bus; unique on the bus'),
    (0, 2, 0, 20, 'ms', RW, '应答延时', 'Answer delay',
     '收到请求后至少等待该时间再应答', 'Least time between a request and the answer'),
]
COMMUNICATION_TIMEOUT = (
    1, 0.0, 0.0, 60.0, 's', RW, '通讯超时时间', 'Communication timeout',
    '超过该时间没有收到请求即报通讯故障，0.0为不检测',
    'A communication fault is raised when no request arrives for this '
    'time; 0.0 = not checked')

# Fault records and drive data
LATEST_FAULT_TYPE = (
    0, 0, 0, 99, '', RO, '最近故障类型', 'Latest fault type',
    '最近一次故障的代码，0为无', 'Code of the latest fault; 0 = none')
SECOND_FAULT_TYPE = (
    0, 0, 0, 99, '', RO, '第二次故障类型', 'Second fault type',
    '倒数第二次故障的代码，0为无', 'Code of the second last fault; 0 = none')
THIRD_FAULT_TYPE = (
    0, 0, 0, 99, '', RO, '第三次故障类型', 'Third fault type',
    '倒数第三次故障的代码，0为无', 'Code of the third last fault; 0 = none')
LATEST_FAULT_READINGS = [
    (2, 0, 0.00, 320.00, 'Hz', RO, '最近故障时频率', 'Latest fault frequency',
     '最近一次故障时的运行频率', 'Running frequency when the latest fault happened'),
    (1, 0, 0.0, 6553.5, 'A', RO, '最近故障时电流', 'Latest fault current',
     '最近一次故障时的输出电流', 'Output current when the latest fault happened'),
    (0, 0, 0, 1000, 'V', RO, '最近故障时母线电压', 'Latest fault bus voltage',
     '最近一次故障时的直流母线电压', 'DC bus voltage when the latest fault happened'),
]
DRIVE_RATING = [
    (1, 0, 0.0, 1000.0, 'kW', RO, '变频器额定功率', 'Drive rated power',
     '变频器本身的额定功率', 'Rated power of the drive itself'),
    (1, 0, 0.0, 6553.5, 'A', RO, '变频器额定电流', 'Drive rated current',
     '变频器本身的额定输出电流', 'Rated output current of the drive itself'),
]



def fault_record(base, which_zh, which_en):
    """The eight read-only words the drive keeps about one past fault."""
    return [
        (base + 0, 2, 0, 0, 655.35, 'Hz', RO, which_zh + '频率',
         which_en + ' frequency', which_zh + '的运行频率',
         'Running frequency when the ' + which_en.lower() + ' happened'),
        (base + 1, 1, 0, 0, 6553.5, 'A', RO, which_zh + '电流',
         which_en + ' current', which_zh + '的输出电流',
         'Output current when the ' + which_en.lower() + ' happened'),
        (base + 2, 1, 0, 0, 6553.5, 'V', RO, which_zh + '母线电压',
         which_en + ' bus voltage', which_zh + '的直流母线电压',
         'DC bus voltage when the ' + which_en.lower() + ' happened'),
        (base + 3, 5, 0, 0, 0x1F, '', RO, which_zh + '输入端子',
         which_en + ' inputs', which_zh + 'DI1～DI5的状态，1为有效',
         'State of DI1 to DI5 when the ' + which_en.lower()
         + ' happened, 1 = active'),
        (base + 4, 5, 0, 0, 0x1F, '', RO, which_zh + '输出端子',
         which_en + ' outputs', which_zh + '输出端子的状态（bit0 Y1，bit1 T1，bit2 T2）',
         'State of the outputs when the ' + which_en.lower()
         + ' happened (bit0 Y1, bit1 T1, bit2 T2)'),
        (base + 5, 0, 0, 0, 65535, '', RO, which_zh + '运行状态',
         which_en + ' run state', which_zh + '变频器的运行状态字',
         'Run state word of the drive when the ' + which_en.lower()
         + ' happened'),
        (base + 6, 0, 0, 0, 65535, 'min', RO, which_zh + '上电时间',
         which_en + ' power-on time', which_zh + '本次上电已经过的时间',
         'Time since power-on when the ' + which_en.lower() + ' happened'),
        (base + 7, 1, 0, 0, 6553.5, 'min', RO, which_zh + '运行时间',
         which_en + ' running time', which_zh + '本次运行已经过的时间',
         'Time since the run command when the ' + which_en.lower()
         + ' happened'),
    ]


V7111_PARAMS = [
    # P0 basic functions
    (0xF000, 0, 0, 0, 2, '', SW, '控制方式', 'Control mode',
     '电机的控制方式。0：V/F控制 1：无速度传感器矢量控制 2：有速度传感器矢量控制',
     'How the motor is controlled. 0: V/F control 1: sensorless vector '
     'control 2: closed-loop vector control with encoder'),
    (0xF001, 0, 1, 1, 2, '', MDS, 'G/P型选择', 'G/P rating',
     '变频器的负载类型，出厂时按机型设定。1：G型（恒转矩负载） 2：P型（风机水泵类负载）',
     'Load rating of the drive, set at the factory for the model. '
     '1: G type (constant torque) 2: P type (fans and pumps)'),
    (0xF002, *COMMAND_SOURCE),
    (0xF003, 0, 9, 0, 9, '', SW, '主频率源X选择', 'Main frequency source X',
     '主频率的给定通道，上位机设定频率时须设为9。' + FSRC_ZH,
     'Channel of the main frequency; must be 9 for setting the frequency '
     'from the PC. ' + FSRC_EN),
    (0xF004, 0, 0, 0, 9, '', SW, '辅助频率源Y选择', 'Auxiliary frequency source Y',
     '辅助频率的给定通道，选项与主频率源X相同，9为通讯给定', 
     'Channel of the auxiliary frequency, with the same choices as source X; '
     '9 = communication'),
    (0xF005, 0, 0, 0, 1, '', RW, '辅助源Y范围基准', 'Source Y range base',
     '辅助频率Y的范围以什么为基准。0：最大频率 1：主频率X',
     'What the range of source Y refers to. 0: the maximum frequency '
     '1: the main frequency X'),
    (0xF006, 0, 100, 0, 150, '%', RW, '辅助源Y范围', 'Source Y range',
     '辅助频率Y的最大值，为P0.05所选基准的百分数',
     'Largest value of source Y, as a percentage of the base chosen in P0.05'),
    (0xF007, 0, 0, 0, 4, '', RW, '频率源组合方式', 'Source combination',
     '主辅频率的组合方式。0：仅主频率X 1：X+Y 2：X-Y 3：X与Y取大 4：端子切换X与Y',
     'How X and Y are combined. 0: X only 1: X+Y 2: X-Y 3: the larger of '
     'X and Y 4: X or Y chosen by a terminal'),
    (0xF008, 2, 50.00, 0.00, 320.00, 'Hz', RW, '预置频率', 'Preset frequency',
     '主频率源为数字设定时的运行频率',
     'Running frequency when the main source is a digital setting'),
    (0xF009, 0, 0, 0, 1, '', RW, '运行方向', 'Running direction',
     '不改接线即可改变电机转向。0：方向不变 1：方向取反',
     'Reverses the motor without rewiring. 0: as wired 1: inverted'),
    (0xF00A, 0, 2, 1, 2, '', SW, '频率分辨率', 'Frequency resolution',
     '频率值的小数位数。1：0.1Hz 2：0.01Hz',
     'Decimal places of frequency values. 1: 0.1 Hz 2: 0.01 Hz'),
    (0xF00B, 0, 0, 0, 1, '', RW, '数字设定停机记忆', 'Keep digital setting',
     '用面板上下键改过的频率在停机后是否保留。0：不保留 1：保留',
     'Whether a frequency changed with the keypad arrows is kept after a '
     'stop. 0: no 1: yes'),
    (0xF00C, 2, 50.00, 50.00, 320.00, 'Hz', SW, '最大频率', 'Maximum frequency',
     '变频器允许输出的最高频率，也是百分比给定和通讯给定的100%基准',
     'Highest output frequency; also the 100 % reference of percentage and '
     'communication settings'),
    (0xF00D, *UPPER_LIMIT_FREQUENCY),
    (0xF00E, 2, 0.00, 0.00, 320.00, 'Hz', RW, '下限频率', 'Lower limit frequency',
     '运行频率的下限，设定低于此值时按下限频率运行',
     'Lowest running frequency; a lower setting runs at this value'),
    (0xF00F, 1, 6.0, 0.5, 16.0, 'kHz', MD, '载波频率', 'Carrier frequency',
     '功率器件的开关频率，调高可降低电机噪声但会增加变频器发热，出厂值随机型而定',
     'Switching frequency of the power stage; higher is quieter but heats '
     'the drive more; the factory value depends on the model'),
    (0xF010, 0, 1, 0, 1, '', RW, '载波随温度调整', 'Carrier follows temperature',
     '散热器温度高时自动降低载波频率。0：否 1：是',
     'Lowers the carrier frequency when the heat sink is hot. 0: no 1: yes'),
    (0xF011, 1, 10.0, 0.0, 6500.0, 's', RW, '加速时间1', 'Acceleration time 1',
     '从0Hz加速到加减速基准频率（P0.19）所用的时间',
     'Time to accelerate from 0 Hz to the ramp reference frequency (P0.19)'),
    (0xF012, 1, 10.0, 0.0, 6500.0, 's', RW, '减速时间1', 'Deceleration time 1',
     '从加减速基准频率（P0.19）减速到0Hz所用的时间',
     'Time to decelerate from the ramp reference frequency (P0.19) to 0 Hz'),
    (0xF013, 0, 0, 0, 2, '', SW, '加减速基准频率', 'Ramp reference frequency',
     '加减速时间所对应的频率。0：最大频率 1：设定频率 2：100Hz',
     'Frequency the ramp times refer to. 0: maximum frequency '
     '1: set frequency 2: 100 Hz'),

    # P1 start and stop
    (0xF100, 0, 0, 0, 2, '', RW, '启动方式', 'Start mode',
     '0：直接启动 1：转速跟踪后启动（适合大惯量负载） 2：预励磁后启动',
     '0: direct start 1: catch the spinning motor first (high inertia loads) '
     '2: pre-magnetise, then start'),
    (0xF101, 0, 0, 0, 2, '', SW, '转速跟踪起点', 'Speed search start',
     '转速跟踪从哪个频率开始搜索。0：停机时的频率 1：工频 2：最大频率',
     'Frequency the speed search starts from. 0: the frequency at the last '
     'stop 1: mains frequency 2: maximum frequency'),
    (0xF102, 2, 0.00, 0.00, 10.00, 'Hz', RW, '启动频率', 'Start frequency',
     '变频器开始输出时的频率', 'Frequency the drive starts its output at'),
    (0xF103, 1, 0.0, 0.0, 100.0, 's', SW, '启动频率保持时间', 'Start frequency hold',
     '在启动频率上保持运行的时间', 'Time the drive stays at the start frequency'),
    (0xF104, 0, 0, 0, 100, '%', SW, '启动直流制动电流', 'DC brake current at start',
     '启动前直流制动的电流，以电机额定电流为100%',
     'DC braking current before the start, 100 % = rated motor current'),
    (0xF105, 1, 0.0, 0.0, 100.0, 's', SW, '启动直流制动时间', 'DC brake time at start',
     '启动前直流制动的持续时间，0.0为不制动',
     'Duration of DC braking before the start; 0.0 = none'),
    (0xF106, 0, 0, 0, 1, '', SW, '加减速方式', 'Ramp shape',
     '0：直线加减速 1：S曲线加减速', '0: linear ramp 1: S-curve ramp'),
    (0xF107, 1, 30.0, 0.0, 100.0, '%', SW, 'S曲线起始段比例', 'S-curve start part',
     'S曲线起始圆弧段占加减速时间的比例',
     'Share of the ramp time spent in the rounded start of the S-curve'),
    (0xF108, 1, 30.0, 0.0, 100.0, '%', SW, 'S曲线结束段比例', 'S-curve end part',
     'S曲线结束圆弧段占加减速时间的比例',
     'Share of the ramp time spent in the rounded end of the S-curve'),
    (0xF109, *STOP_MODE),
    (0xF10A, 2, 0.00, 0.00, 320.00, 'Hz', RW, '停机直流制动频率', 'DC brake frequency at stop',
     '减速停车时从该频率开始直流制动', 'DC braking begins below this frequency when ramping down'),
    (0xF10B, *DC_BRAKE_CURRENT_AT_STOP),
    (0xF10C, 1, 0.0, 0.0, 100.0, 's', RW, '停机直流制动时间', 'DC brake time at stop',
     '停机直流制动的持续时间，0.0为不制动', 'Duration of DC braking at stop; 0.0 = none'),
    (0xF10D, 0, 100, 0, 100, '%', RW, '制动单元使用率', 'Braking unit duty',
     '内置制动单元的最大导通占空比', 'Largest duty cycle of the built-in braking chopper'),
    (0xF10E, 1, 0.0, 0.0, 3000.0, 's', RW, '正反转死区时间', 'Reversal dead time',
     '正反转切换时在0Hz停留的时间', 'Time spent at 0 Hz when the direction changes'),
    (0xF10F, 0, 0, 0, 1, '', RW, '反转控制', 'Reverse control',
     '0：允许反转 1：禁止反转', '0: reverse allowed 1: reverse forbidden'),
    (0xF110, 0, 0, 0, 1, '', RW, '上电启动保护', 'Start protection at power-on',
     '上电时端子运行命令已有效是否立即运行。0：立即运行 1：须重新给出运行命令',
     'Whether a terminal run command present at power-on starts the motor. '
     '0: starts 1: the command must be given again'),

    # P2 motor parameters
    (0xF200, *MOTOR_TYPE),
    (0xF201, 1, 5.5, 0.1, 1000.0, 'kW', MDS, '额定功率', 'Rated power',
     '电机铭牌上的额定功率，出厂值随机型而定',
     'Rated power from the motor nameplate; the factory value depends on the model'),
    (0xF202, 0, 380, 1, 2000, 'V', MDS, '额定电压', 'Rated voltage',
     '电机铭牌上的额定电压', 'Rated voltage from the motor nameplate'),
    (0xF203, 2, 11.60, 0.01, 655.35, 'A', MDS, '额定电流', 'Rated current',
     '电机铭牌上的额定电流', 'Rated current from the motor nameplate'),
    (0xF204, *RATED_FREQUENCY),
    (0xF205, 0, 1440, 1, 65535, 'rpm', MDS, '额定转速', 'Rated speed',
     '电机铭牌上的额定转速', 'Rated speed from the motor nameplate'),
    (0xF206, 3, 1.204, 0.001, 65.535, 'Ω', STS, '定子电阻', 'Stator resistance',
     '异步电机定子电阻，自学习后自动写入', 'Stator resistance of the induction motor, stored by self-learning'),
    (0xF207, 3, 0.908, 0.001, 65.535, 'Ω', STS, '转子电阻', 'Rotor resistance',
     '异步电机转子电阻，自学习后自动写入', 'Rotor resistance of the induction motor, stored by self-learning'),
    (0xF208, 2, 5.28, 0.01, 655.35, 'mH', STS, '漏感抗', 'Leakage inductance',
     '异步电机漏感，自学习后自动写入', 'Leakage inductance of the induction motor, stored by self-learning'),
    (0xF209, 1, 158.6, 0.1, 6553.5, 'mH', STS, '互感抗', 'Mutual inductance',
     '异步电机互感，旋转自学习后自动写入', 'Mutual inductance of the induction motor, stored by rotating self-learning'),
    (0xF20A, 2, 4.50, 0.01, 655.35, 'A', STS, '空载电流', 'No-load current',
     '异步电机空载电流，旋转自学习后自动写入', 'No-load current of the induction motor, stored by rotating self-learning'),
    (0xF20B, 1, 300.0, 0.0, 6553.5, 'V', STS, '反电动势', 'Back EMF',
     '同步电机在额定转速下的反电动势，自学习后自动写入',
     'Back EMF of the synchronous motor at rated speed, stored by self-learning'),
    (0xF20C, 0, 1024, 1, 65535, '', SW, '编码器线数', 'Encoder pulses per turn',
     '编码器每转的脉冲数', 'Pulses the encoder gives per revolution'),
    (0xF20D, 0, 0, 0, 2, '', SW, '编码器类型', 'Encoder type',
     '0：ABZ增量编码器 1：UVW编码器 2：旋转变压器',
     '0: ABZ incremental encoder 1: UVW encoder 2: resolver'),
    (0xF20E, 0, 0, 0, 1, '', SW, '编码器方向', 'Encoder direction',
     '0：正向 1：反向', '0: forward 1: reversed'),
    (0xF20F, 1, 0.0, 0.0, 10.0, 's', RW, '编码器断线检测时间', 'Encoder loss detection time',
     '编码器无脉冲超过该时间即报故障，0.0为不检测',
     'A fault is raised when no encoder pulse arrives for this time; 0.0 = off'),
    (0xF225, 0, 0, 0, 2, '', SW, '自学习命令', 'Self-learning command',
     '写入后按运行键开始电机参数自学习，完成后自动回0。0：无操作 1：静止自学习 2：旋转自学习（电机须脱开负载）',
     'Written before a run command to measure the motor; returns to 0 when '
     'done. 0: none 1: static self-learning 2: rotating self-learning '
     '(motor uncoupled from the load)'),

    # P3 V/F and vector control
    (0xF300, 0, 0, 0, 3, '', SW, 'V/F曲线', 'V/F curve',
     '0：直线 1：多点折线 2：平方曲线（风机水泵） 3：1.5次方曲线',
     '0: linear 1: multi-point 2: square law (fans and pumps) 3: power 1.5'),
    (0xF301, 1, 2.0, 0.0, 30.0, '%', MD, '转矩提升', 'Torque boost',
     '低频时提高输出电压以增大转矩，0.0为自动提升，出厂值随机型而定',
     'Extra voltage at low frequency for more torque; 0.0 = automatic; the '
     'factory value depends on the model'),
    (0xF302, 2, 50.00, 0.00, 320.00, 'Hz', SW, '转矩提升截止频率', 'Torque boost cut-off',
     '高于此频率不再进行转矩提升', 'No torque boost above this frequency'),
    (0xF303, 1, 0.0, 0.0, 200.0, '%', RW, 'V/F转差补偿增益', 'V/F slip compensation',
     '带载时补偿转速下降，100%对应电机额定转差',
     'Compensates the speed drop under load; 100 % = rated slip of the motor'),
    (0xF304, 0, 40, 0, 100, '', MD, '振荡抑制增益', 'Oscillation damping gain',
     '抑制空载或轻载时电机的低频振荡，出厂值随机型而定',
     'Damps low-frequency oscillation at light load; the factory value '
     'depends on the model'),
    (0xF305, 0, 30, 1, 100, '', RW, '速度环比例增益1', 'Speed loop gain 1',
     '低速段速度环的比例增益', 'Proportional gain of the speed loop at low speed'),
    (0xF306, 2, 0.50, 0.01, 10.00, 's', RW, '速度环积分时间1', 'Speed loop integral 1',
     '低速段速度环的积分时间', 'Integral time of the speed loop at low speed'),
    (0xF307, 2, 5.00, 0.00, 320.00, 'Hz', RW, '切换频率1', 'Switch frequency 1',
     '低于此频率使用第1组速度环参数', 'Below this frequency the first speed loop set is used'),
    (0xF308, 0, 20, 1, 100, '', RW, '速度环比例增益2', 'Speed loop gain 2',
     '高速段速度环的比例增益', 'Proportional gain of the speed loop at high speed'),
    (0xF309, 2, 1.00, 0.01, 10.00, 's', RW, '速度环积分时间2', 'Speed loop integral 2',
     '高速段速度环的积分时间', 'Integral time of the speed loop at high speed'),
    (0xF30A, 2, 10.00, 0.00, 320.00, 'Hz', RW, '切换频率2', 'Switch frequency 2',
     '高于此频率使用第2组速度环参数', 'Above this frequency the second speed loop set is used'),
    (0xF30B, 1, 150.0, 0.0, 200.0, '%', RW, '转矩上限', 'Torque limit',
     '矢量控制时的电动转矩上限，以电机额定转矩为100%',
     'Motoring torque limit in vector control, 100 % = rated motor torque'),
    (0xF30C, 0, 0, 0, 1, '', SW, '速度/转矩控制', 'Speed or torque control',
     '0：速度控制 1：转矩控制', '0: speed control 1: torque control'),
    (0xF30D, 91, 100.0, -200.0, 200.0, '%', RW, '转矩数字给定', 'Torque setpoint',
     '转矩控制时的转矩给定，负值为反向转矩',
     'Torque setpoint in torque control; negative values act in reverse'),

    # P4 input terminals
    *di_functions(0xF400, 'P4.00', 17, (1, 2, 9, 12, 13),
                  DI_FUNCS_ZH, DI_FUNCS_EN),
    (0xF405, 3, 0.010, 0.000, 1.000, 's', RW, 'DI滤波时间', 'DI filter time',
     'DI端子信号的滤波时间，干扰大时加大', 'Filter time of the DI inputs; raise it against noise'),
    (0xF406, 0, 0, 0, 3, '', SW, '端子命令方式', 'Terminal command mode',
     '0：两线式1 1：两线式2 2：三线式1 3：三线式2',
     '0: two-wire mode 1 1: two-wire mode 2 2: three-wire mode 1 '
     '3: three-wire mode 2'),
    (0xF407, 2, 1.00, 0.01, 655.35, 'Hz/s', RW, '端子递增递减速率', 'Up/down rate',
     '用端子递增或递减频率时每秒的变化量', 'Frequency change per second when using the up/down terminals'),
    (0xF408, 2, 0.00, 0.00, 10.00, 'V', RW, 'AI1最小输入', 'AI1 minimum input',
     'AI1曲线的最小输入电压', 'Lowest input voltage of the AI1 curve'),
    (0xF409, 91, 0.0, -100.0, 100.0, '%', RW, 'AI1最小输入对应设定', 'AI1 value at minimum',
     'AI1最小输入对应的设定值，以最大频率为100%',
     'Setting at the lowest AI1 input, 100 % = maximum frequency'),
    (0xF40A, 2, 10.00, 0.00, 10.00, 'V', RW, 'AI1最大输入', 'AI1 maximum input',
     'AI1曲线的最大输入电压', 'Highest input voltage of the AI1 curve'),
    (0xF40B, 91, 100.0, -100.0, 100.0, '%', RW, 'AI1最大输入对应设定', 'AI1 value at maximum',
     'AI1最大输入对应的设定值，以最大频率为100%',
     'Setting at the highest AI1 input, 100 % = maximum frequency'),
    (0xF40C, *AI1_FILTER_TIME),
    (0xF40D, 2, 0.00, 0.00, 10.00, 'V', RW, 'AI2最小输入', 'AI2 minimum input',
     'AI2曲线的最小输入电压（电流输入时按0～20mA折算）',
     'Lowest input voltage of the AI2 curve (current input scaled from 0-20 mA)'),
    (0xF40E, 2, 10.00, 0.00, 10.00, 'V', RW, 'AI2最大输入', 'AI2 maximum input',
     'AI2曲线的最大输入电压', 'Highest input voltage of the AI2 curve'),
    (0xF40F, 2, 0.10, 0.00, 10.00, 's', RW, 'AI2滤波时间', 'AI2 filter time',
     'AI2输入的滤波时间', 'Filter time of input AI2'),
    *block(0xF410, AI_CALIBRATION),

    # P5 output terminals
    *relay_functions(0xF500, 'P5.00', 10, (2, 1), DO_FUNCS_ZH, DO_FUNCS_EN,
                     prefix='T'),
    (0xF502, 0, 3, 0, 10, '', RW, 'Y1输出功能', 'Y1 output function',
     '集电极开路输出Y1的功能，选项同P5.00', 'Function of open-collector output Y1, choices as in P5.00'),
    (0xF503, 0, 0, 0, 7, '', RW, 'AO1输出功能', 'AO1 function',
     '模拟输出AO1所代表的量。' + AO_FUNCS_ZH, 'What analog output AO1 shows. ' + AO_FUNCS_EN),
    (0xF504, 0, 2, 0, 7, '', RW, 'AO2输出功能', 'AO2 function',
     '模拟输出AO2所代表的量，选项同P5.03', 'What analog output AO2 shows, choices as in P5.03'),
    (0xF505, 91, 0.0, -100.0, 100.0, '%', RW, 'AO1零点偏置', 'AO1 offset',
     'AO1输出的零点偏置，以10V为100%', 'Offset of output AO1, 100 % = 10 V'),
    (0xF506, 92, 1.00, -10.00, 10.00, '', RW, 'AO1增益', 'AO1 gain',
     'AO1输出的增益，负值使输出反向', 'Gain of output AO1; a negative gain inverts it'),
    (0xF507, 1, 0.0, 0.0, 100.0, '%', RW, '频率到达检出幅度', 'Frequency reached band',
     '运行频率与设定频率之差在此范围内即输出频率到达信号，以最大频率为100%',
     'Frequency reached is signalled when running and set frequency differ '
     'by less than this, 100 % = maximum frequency'),
    (0xF508, 2, 50.00, 0.00, 320.00, 'Hz', RW, 'FDT检测值', 'FDT level',
     '运行频率高于此值时输出FDT到达信号', 'FDT reached is signalled above this running frequency'),
    (0xF509, 1, 5.0, 0.0, 100.0, '%', RW, 'FDT滞后值', 'FDT hysteresis',
     'FDT信号撤销的回差，为FDT检测值的百分数', 'Hysteresis of the FDT signal, as a percentage of the FDT level'),
    (0xF50A, 3, 1.000, 0.500, 1.500, '', FCS, 'AO1校正系数', 'AO1 calibration',
     '出厂时校准的AO1输出增益，一般不需修改', 'AO1 gain calibrated at the factory; normally left alone'),

    # P6 keypad and display
    (0xF600, 0, 1, 0, 1, '', RW, 'STOP/RESET键功能', 'STOP/RESET key',
     '0：仅面板控制时有效 1：任何控制方式下均有效',
     '0: only when the keypad controls the drive 1: always'),
    (0xF601, 0, 0, 0, 4, '', SW, 'MF.K键功能', 'MF.K key function',
     '0：无效 1：面板与远程控制切换 2：正反转切换 3：正转点动 4：反转点动',
     '0: none 1: switch between keypad and remote control 2: change direction '
     '3: forward jog 4: reverse jog'),
    (0xF602, 13, 0x0033, 0x0000, 0x1FFF, '', RW, '停机显示选择', 'Stop display selection',
     '每一位选择停机时可循环显示的一项，1为显示：bit0设定频率 bit1母线电压 bit2 DI状态 bit3 DO状态 bit4 AI1 bit5 AI2 bit6 PID给定 bit7 PID反馈 bit8～bit12保留',
     'One bit per value shown in turn while stopped, 1 = shown: bit0 set '
     'frequency bit1 bus voltage bit2 DI state bit3 DO state bit4 AI1 '
     'bit5 AI2 bit6 PID setpoint bit7 PID feedback bit8-bit12 reserved'),
    (0xF603, 4, 1.0000, 0.0001, 6.5000, '', RW, '负载速度显示系数', 'Load speed factor',
     '显示负载速度时乘以运行频率的系数', 'Factor applied to the running frequency to show the load speed'),
    (0xF604, 0, 0, 0, 120, '°C', RO, '散热器温度', 'Heat sink temperature',
     '逆变模块散热器的当前温度', 'Present temperature of the inverter heat sink'),
    (0xF605, 0, 0, 0, 65535, 'h', RO, '累计上电时间', 'Total power-on time',
     '变频器出厂以来累计通电的小时数', 'Hours the drive has been powered since it left the factory'),
    (0xF606, *SOFTWARE_VERSION),
    (0xF607, 3, 1.000, 0.800, 1.200, '', FCS, '母线电压校正系数', 'Bus voltage calibration',
     '出厂时校准的母线电压检测系数，一般不需修改',
     'DC bus measurement factor calibrated at the factory; normally left alone'),
    (0xF608, 3, 1.000, 0.800, 1.200, '', FC, '输出电流校正系数', 'Output current calibration',
     '出厂时校准的输出电流检测系数，一般不需修改',
     'Output current measurement factor calibrated at the factory; normally left alone'),
    (0xF609, 0, 0, 0, 1, '', RW, '参数写保护', 'Parameter protection',
     '0：参数均可修改 1：除本参数外均不可修改',
     '0: all parameters may be changed 1: only this parameter may be changed'),
    (0xF60A, 70, 0x001F, 0x0000, 0xFFFF, '', RW, '运行显示选择', 'Run display selection',
     '每一位选择运行时可循环显示的一项，以十六进制表示：bit0运行频率 bit1设定频率 bit2母线电压 bit3输出电压 bit4输出电流 bit5输出功率 bit6输出转矩 bit7 DI状态 bit8 DO状态 bit9 AI1 bit10 AI2 bit11运行转速 bit12～bit15保留',
     'One bit per value shown in turn while running, entered in hex: bit0 '
     'running frequency bit1 set frequency bit2 bus voltage bit3 output '
     'voltage bit4 output current bit5 output power bit6 output torque '
     'bit7 DI state bit8 DO state bit9 AI1 bit10 AI2 bit11 speed '
     'bit12-bit15 reserved'),

    # P7 auxiliary functions
    (0xF700, 2, 2.00, 0.00, 320.00, 'Hz', RW, '点动频率', 'Jog frequency',
     '点动运行时的频率', 'Frequency used for jogging'),
    (0xF701, 1, 20.0, 0.0, 6500.0, 's', RW, '点动加速时间', 'Jog acceleration time',
     '点动时的加速时间', 'Acceleration time while jogging'),
    (0xF702, 1, 20.0, 0.0, 6500.0, 's', RW, '点动减速时间', 'Jog deceleration time',
     '点动时的减速时间', 'Deceleration time while jogging'),
    (0xF703, 1, 10.0, 0.0, 6500.0, 's', RW, '加速时间2', 'Acceleration time 2',
     '由端子选择的第二组加速时间', 'Second acceleration time, chosen by a terminal'),
    (0xF704, 1, 10.0, 0.0, 6500.0, 's', RW, '减速时间2', 'Deceleration time 2',
     '由端子选择的第二组减速时间', 'Second deceleration time, chosen by a terminal'),
    (0xF705, 2, 0.00, 0.00, 320.00, 'Hz', RW, '跳跃频率1', 'Skip frequency 1',
     '为避开机械共振点而跳过的频率，0.00为不用', 'Frequency skipped to avoid mechanical resonance; 0.00 = unused'),
    (0xF706, 2, 0.00, 0.00, 320.00, 'Hz', RW, '跳跃频率2', 'Skip frequency 2',
     '第二个跳过的频率，0.00为不用', 'Second skipped frequency; 0.00 = unused'),
    (0xF707, 2, 0.00, 0.00, 320.00, 'Hz', RW, '跳跃频率幅度', 'Skip band',
     '跳跃频率上下各跳过的宽度', 'Width skipped on either side of each skip frequency'),
    (0xF708, 2, 5.00, 0.00, 320.00, 'Hz', RW, '多段速1', 'Multi-speed 1',
     '多段速端子组合为1时的运行频率', 'Frequency when the multi-speed terminals give step 1'),
    (0xF709, 2, 10.00, 0.00, 320.00, 'Hz', RW, '多段速2', 'Multi-speed 2',
     '多段速端子组合为2时的运行频率', 'Frequency when the multi-speed terminals give step 2'),
    (0xF70A, 2, 20.00, 0.00, 320.00, 'Hz', RW, '多段速3', 'Multi-speed 3',
     '多段速端子组合为3时的运行频率', 'Frequency when the multi-speed terminals give step 3'),
    (0xF70B, 0, 0, 0, 65000, 'min', RW, '设定运行时间', 'Run time limit',
     '本次运行达到该时间后停机，0为不限制', 'The drive stops after running this long; 0 = no limit'),
    (0xF70C, 0, 0, 0, 1, '', RW, '风扇控制', 'Fan control',
     '0：运行时运转 1：上电后一直运转', '0: runs while the drive runs 1: always on'),
    (0xF70D, 50, 0, 0, 99999999, 'h', RO, '累计运行时间', 'Total running time',
     '变频器累计运行的小时数，32位数值（高位在P7.14）',
     'Hours the drive has run in total, a 32-bit value (high word in P7.14)'),
    (0xF70E, 0, 0, 0, 65535, '', RO, '累计运行时间高位', 'Total running time, high word',
     'P7.13的高16位', 'High 16 bits of P7.13'),
    (0xF70F, 1, 0, 0.0, 6553.5, 'min', RO, '本次运行时间', 'Present running time',
     '从本次运行命令开始已运行的时间', 'Time since the present run command'),
    (0xF710, 50, 0, 0, 99999999, '', RW, '计数到达值', 'Count target',
     'DI计数到达此值时输出信号，32位数值（高位在P7.17）',
     'A DI count reaching this value sets the output, a 32-bit value (high word in P7.17)'),
    (0xF711, 0, 0, 0, 65535, '', RW, '计数到达值高位', 'Count target, high word',
     'P7.16的高16位', 'High 16 bits of P7.16'),

    # P8 PID
    (0xF800, 0, 0, 0, 4, '', RW, 'PID给定源', 'PID setpoint source',
     '0：P8.01数字给定 1：AI1 2：AI2 3：通讯给定 4：多段指令',
     '0: digital value P8.01 1: AI1 2: AI2 3: communication 4: multi-step'),
    (0xF801, 1, 50.0, 0.0, 100.0, '%', RW, 'PID数字给定', 'PID digital setpoint',
     'PID给定源为数字给定时的目标值，以反馈量程为100%',
     'Target value when the setpoint is digital, 100 % = feedback range'),
    (0xF802, 0, 0, 0, 3, '', RW, 'PID反馈源', 'PID feedback source',
     '0：AI1 1：AI2 2：AI1-AI2 3：通讯给定', '0: AI1 1: AI2 2: AI1-AI2 3: communication'),
    (0xF803, 0, 0, 0, 1, '', RW, 'PID作用方向', 'PID direction',
     '0：正作用（反馈小于给定时升频） 1：反作用（反馈小于给定时降频）',
     '0: direct (frequency rises while feedback is below setpoint) '
     '1: reverse (frequency falls while feedback is below setpoint)'),
    (0xF804, 1, 20.0, 0.0, 100.0, '', RW, '比例增益', 'Proportional gain',
     'PID调节的比例增益', 'Proportional gain of the PID controller'),
    (0xF805, 2, 2.00, 0.01, 10.00, 's', RW, '积分时间', 'Integral time',
     'PID调节的积分时间', 'Integral time of the PID controller'),
    (0xF806, 3, 0.000, 0.000, 10.000, 's', RW, '微分时间', 'Derivative time',
     'PID调节的微分时间，0.000为不用', 'Derivative time of the PID controller; 0.000 = unused'),
    (0xF807, 1, 0.0, 0.0, 100.0, '%', RW, 'PID偏差极限', 'PID dead band',
     '给定与反馈的偏差小于此值时PID停止调节', 'The PID holds its output while the error is below this'),
    (0xF808, 1, 0.0, 0.0, 100.0, '%', RW, 'PID反馈丢失检测值', 'Feedback loss level',
     '反馈低于此值视为反馈丢失，0.0为不检测', 'Feedback below this counts as lost; 0.0 = not checked'),
    (0xF809, 1, 0.0, 0.0, 20.0, 's', RW, 'PID反馈丢失检测时间', 'Feedback loss time',
     '反馈丢失持续该时间后报故障', 'Time the feedback must stay lost before a fault'),
    (0xF80A, 0, 0, 0, 1, '', RW, '停机时PID运算', 'PID while stopped',
     '0：停机时不运算 1：停机时继续运算', '0: PID idle while stopped 1: PID keeps working while stopped'),

    # P9 protection and fault records
    (0xF900, *MOTOR_OVERLOAD_PROTECTION),
    (0xF901, 2, 1.00, 0.20, 10.00, '', RW, '电机过载保护增益', 'Motor overload gain',
     '调整电机过载保护的动作时间，数值越小保护越快', 'Scales the motor overload time; smaller trips sooner'),
    (0xF902, 0, 80, 50, 100, '%', RW, '电机过载预警系数', 'Motor overload pre-alarm',
     '过载累计达到此比例时输出预警信号', 'Pre-alarm output when the overload sum reaches this share'),
    (0xF903, 0, 760, 650, 800, 'V', MD, '过压失速电压', 'Overvoltage stall level',
     '减速时母线电压超过此值即暂停减速，出厂值随电压等级而定',
     'Deceleration pauses while the bus voltage is above this; the factory '
     'value depends on the voltage class'),
    (0xF904, *OVERCURRENT_STALL),
    (0xF905, 0, 1, 0, 1, '', RW, '上电对地短路检测', 'Earth fault test at power-on',
     '0：不检测 1：检测', '0: off 1: on'),
    (0xF906, 0, 0, 0, 20, '', RW, '故障自动复位次数', 'Automatic reset count',
     '故障后自动复位的次数，0为不自动复位', 'How often a fault is reset automatically; 0 = never'),
    (0xF907, 1, 1.0, 0.1, 100.0, 's', RW, '故障自动复位间隔', 'Automatic reset delay',
     '故障到自动复位之间的等待时间', 'Wait between a fault and its automatic reset'),
    *block(0xF908, PHASE_LOSS_PROTECTION),
    (0xF90A, 0, 0, 0, 1, '', RW, '掉载保护', 'Load loss protection',
     '0：关闭 1：开启', '0: off 1: on'),
    (0xF90B, 1, 10.0, 0.0, 100.0, '%', RW, '掉载检测水平', 'Load loss level',
     '输出电流低于此值视为掉载，以额定电流为100%', 'Current below this counts as load loss, 100 % = rated current'),
    (0xF90C, 1, 1.0, 0.0, 60.0, 's', RW, '掉载检测时间', 'Load loss time',
     '掉载持续该时间后报故障', 'Time the load must stay lost before a fault'),
    (0xF90D, 0, 350, 300, 450, 'V', MD, '欠压点', 'Undervoltage level',
     '母线电压低于此值报欠压，出厂值随电压等级而定',
     'Undervoltage is reported below this bus voltage; the factory value '
     'depends on the voltage class'),
    (0xF90E, 0, 0, 0, 99, '', RO, '第三次故障类型', 'Third fault type',
     '最早一次（倒数第三次）故障的代码，0为无', 'Code of the oldest (third last) fault; 0 = none'),
    (0xF90F, *SECOND_FAULT_TYPE),
    (0xF910, *LATEST_FAULT_TYPE),
    *fault_record(0xF911, '最近故障时', 'Latest fault'),
    *fault_record(0xF91B, '第二次故障时', 'Second fault'),
    *fault_record(0xF925, '第三次故障时', 'Third fault'),

    # PA communication
    (0xFA00, 0, 3, 0, 7, '', RW, '波特率', 'Baud rate',
     '0：1200 1：2400 2：4800 3：9600 4：19200 5：38400 6：57600 7：115200',
     '0: 1200 1: 2400 2: 4800 3: 9600 4: 19200 5: 38400 6: 57600 7: 115200'),
    *block(0xFA01, SERIAL_LINK),
    (0xFA04, *COMMUNICATION_TIMEOUT),
    (0xFA05, 0, 1, 0, 1, '', RW, '通讯写入存储', 'Store written values',
     '通讯写入的参数是否掉电保存。0：只改运行值 1：同时保存',
     'Whether parameters written over the link survive power-off. '
     '0: running value only 1: also stored'),

    # PP password and initialisation
    (0x1F00, 0, 0, 0, 65535, '', WO, '用户密码', 'User password',
     '设置非0值即启用密码；恢复出厂值前须先写入正确的密码',
     'Any value other than 0 enables the password; the correct password '
     'must be written before restoring factory values'),
    (0x1F01, 0, 0, 0, 2, '', SW, '参数初始化', 'Parameter initialisation',
     '0：无操作 1：恢复出厂值（不含电机参数） 2：清除故障记录和运行记录',
     '0: none 1: restore factory values (motor parameters kept) '
     '2: clear fault and running records'),
    (0x1F02, 0, 0, 0, 1, '', RW, '参数组显示', 'Group display',
     '0：显示全部参数组 1：只显示修改过的参数',
     '0: show every parameter group 1: show only changed parameters'),

    # D0 monitoring values
    (0x7000, *RUNNING_FREQUENCY),
    (0x7001, *SET_FREQUENCY),
    (0x7002, 1, 0, 0.0, 1000.0, 'V', RO, '母线电压', 'DC bus voltage',
     '直流母线电压', 'Voltage of the DC bus'),
    (0x7003, *OUTPUT_VOLTAGE),
    (0x7004, 2, 0, 0.00, 655.35, 'A', RO, '输出电流', 'Output current',
     '输出电流有效值', 'RMS output current'),
    (0x7005, *OUTPUT_POWER),
    (0x7006, *OUTPUT_TORQUE),
    (0x7007, 0, 0, 0, 65535, 'rpm', RO, '运行转速', 'Motor speed',
     '电机的估算转速', 'Estimated motor speed'),
    (0x7008, 5, 0, 0x00, 0x1F, '', RO, 'DI输入状态', 'DI state',
     'DI1～DI5的状态，bit0为DI1，1为有效', 'State of DI1 to DI5, bit0 = DI1, 1 = active'),
    (0x7009, 5, 0, 0x00, 0x1F, '', RO, 'DO输出状态', 'DO state',
     '输出的状态：bit0 Y1，bit1继电器T1，bit2继电器T2', 'State of the outputs: bit0 Y1, bit1 relay T1, bit2 relay T2'),
    (0x700A, *AI1_VOLTAGE),
    (0x700B, 2, 0, 0.00, 10.00, 'V', RO, 'AI2电压', 'AI2 voltage',
     '模拟输入AI2的电压', 'Voltage at analog input AI2'),
    (0x700C, 1, 0, 0.0, 100.0, '%', RO, 'PID给定', 'PID setpoint',
     'PID的给定值，以反馈量程为100%', 'PID setpoint, 100 % = feedback range'),
    (0x700D, 1, 0, 0.0, 100.0, '%', RO, 'PID反馈', 'PID feedback',
     'PID的反馈值，以反馈量程为100%', 'PID feedback, 100 % = feedback range'),
]

V7111_GROUPS = [
    ('P0', '基本功能', 'Basic functions'),
    ('P1', '启动与停机', 'Start and stop'),
    ('P2', '电机参数', 'Motor parameters'),
    ('P3', 'V/F与矢量控制', 'V/F and vector control'),
    ('P4', '输入端子', 'Input terminals'),
    ('P5', '输出端子', 'Output terminals'),
    ('P6', '键盘与显示', 'Keypad and display'),
    ('P7', '辅助功能', 'Auxiliary functions'),
    ('P8', 'PID控制', 'PID control'),
    ('P9', '保护与故障记录', 'Protection and fault records'),
    ('PA', '通讯参数', 'Communication'),
    ('PP', '密码与初始化', 'Password and initialisation'),
    ('D0', '监视参数', 'Monitoring values'),
]

# Fault codes every family shares (1..15 mean the same on all our drives).
COMMON_FAULTS = [
    (2, '加速中过电流', 'Overcurrent while accelerating'),
    (3, '减速中过电流', 'Overcurrent while decelerating'),
    (4, '恒速中过电流', 'Overcurrent at constant speed'),
    (5, '加速中过电压', 'Overvoltage while accelerating'),
    (6, '减速中过电压', 'Overvoltage while decelerating'),
    (7, '恒速中过电压', 'Overvoltage at constant speed'),
    (8, '控制电源异常', 'Control supply fault'),
    (9, '母线欠压', 'DC bus undervoltage'),
    (10, '变频器过载', 'Drive overload'),
    (11, '电机过载', 'Motor overload'),
    (12, '输入电源缺相', 'Input phase missing'),
    (13, '输出缺相', 'Output phase missing'),
    (14, '功率模块过热', 'Power module overheated'),
    (15, '外部故障输入', 'External fault input'),
]

# Codes above 15 that read the same on every family listing them (V7111 words
# code 16 its own way and lists it itself).
SHARED_FAULTS = {
    16: ('通讯中断', 'Communication lost'),
    17: ('接触器吸合异常', 'Contactor did not close'),
    18: ('电流检测电路异常', 'Current sensing fault'),
    20: ('编码器信号异常', 'Encoder signal fault'),
    21: ('参数存储器读写错误', 'Parameter memory error'),
    22: ('硬件检测异常', 'Hardware check failed'),
    23: ('输出对地短路', 'Output earth fault'),
    26: ('累计运行时间到', 'Running time limit reached'),
    29: ('累计上电时间到', 'Power-on time limit reached'),
}


def shared_faults(*codes):
    return [(code, *SHARED_FAULTS[code]) for code in codes]


V7111_FAULTS = [
    (1, '逆变单元保护', 'Inverter unit protection'),
    *COMMON_FAULTS,
    (16, '通讯超时', 'Communication timeout'),
    *shared_faults(17, 18),
    (19, '电机参数自学习失败', 'Motor self-learning failed'),
    *shared_faults(20, 21, 22, 23, 26),
    (27, '用户自定义故障1', 'User fault 1'),
    (28, '用户自定义故障2', 'User fault 2'),
    *shared_faults(29),
    (30, '负载丢失', 'Load lost'),
    (31, '运行中PID反馈丢失', 'PID feedback lost while running'),
    (40, '逐波限流时间过长', 'Current limiting too long'),
    (41, '运行中切换电机', 'Motor switched while running'),
    (42, '速度偏差过大', 'Speed deviation too large'),
    (43, '电机超速', 'Motor overspeed'),
    (45, '电机温度过高', 'Motor overtemperature'),
    (51, '磁极位置检测失败', 'Rotor position detection failed'),
]

# Monitor grid: (register, format code, Chinese title, English title). The
# titles of columns several families show are written once here.
COL_RUN_FREQUENCY = ('运行频率(Hz)', 'Run frequency (Hz)')
COL_SET_FREQUENCY = ('设定频率(Hz)', 'Set frequency (Hz)')
COL_OUTPUT_CURRENT = ('输出电流(A)', 'Output current (A)')
COL_OUTPUT_VOLTAGE = ('输出电压(V)', 'Output voltage (V)')
COL_BUS_VOLTAGE = ('母线电压(V)', 'Bus voltage (V)')
COL_OUTPUT_POWER = ('输出功率(kW)', 'Output power (kW)')
COL_MOTOR_SPEED = ('电机转速(rpm)', 'Speed (rpm)')
COL_TORQUE = ('输出转矩(%)', 'Torque (%)')
COL_RUN_STATE = ('运行状态', 'Run state')
COL_FAULT_CODE = ('故障代码', 'Fault code')

V7111_GRID = [
    (0x7000, 2, *COL_RUN_FREQUENCY),
    (0x7001, 2, *COL_SET_FREQUENCY),
    (0x7004, 2, *COL_OUTPUT_CURRENT),
    (0x7003, 0, *COL_OUTPUT_VOLTAGE),
    (0x7002, 1, *COL_BUS_VOLTAGE),
    (0x7007, 0, '运行转速(rpm)', 'Speed (rpm)'),
    (0x7005, 1, *COL_OUTPUT_POWER),
    (0x7006, 91, *COL_TORQUE),
    (0x7008, 5, 'DI输入状态', 'DI state'),
    (0x700A, 2, 'AI1电压(V)', 'AI1 (V)'),
    (0x3000, 0, *COL_RUN_STATE),
    (0x8000, 0, *COL_FAULT_CODE),
]

V7111_POLLING = [
    # register, count, tag
    (0x7000, 12, TAG_EVERY_ROUND),         # D0.00 .. D0.11
    (0x3000, 1, TAG_EVERY_ROUND),          # run state
    (0x8000, 1, TAG_EVERY_SECOND_ROUND),   # fault code
]

# ---------------------------------------------------------------------------
# MV411: constant-pressure water-supply drive. Registers 0..899, code P<nnn>.
# ---------------------------------------------------------------------------

PUMP_DI_ZH = ('0：无功能 1：正转运行 2：反转运行 3：点动 4：故障复位 5：外部故障 '
              '6：自由停车 7：缺水信号（水位低） 8：多段速端子1 9：多段速端子2 '
              '10：PID暂停 11：压力给定切换')
PUMP_DI_EN = ('0: none 1: forward run 2: reverse run 3: jog 4: fault reset '
              '5: external fault 6: coast to stop 7: no-water signal (low level) '
              '8: multi-speed bit 1 9: multi-speed bit 2 10: PID pause '
              '11: second pressure setpoint')
PUMP_RELAY_ZH = ('0：无输出 1：运行中 2：故障输出 3：频率到达 4：休眠中 5：缺水报警 '
                 '6：压力过高报警 7：辅泵1启动 8：辅泵2启动 9：辅泵3启动')
PUMP_RELAY_EN = ('0: no output 1: running 2: fault 3: frequency reached '
                 '4: sleeping 5: no-water alarm 6: high pressure alarm '
                 '7: start auxiliary pump 1 8: start auxiliary pump 2 '
                 '9: start auxiliary pump 3')

MV411_PARAMS = [
    # P0 monitoring values
    (0, *BUS_VOLTAGE),
    (1, *SET_FREQUENCY),
    (2, *RUNNING_FREQUENCY),
    (3, *OUTPUT_CURRENT),
    (4, *OUTPUT_VOLTAGE),
    (5, *OUTPUT_POWER),
    (6, 0, 0, 0, 65535, 'rpm', RO, '电机转速', 'Motor speed',
     '电机的估算转速', 'Estimated motor speed'),
    (7, *OUTPUT_TORQUE),
    (8, *DI1_TO_DI6_STATE),
    (9, 5, 0, 0x00, 0x1F, '', RO, 'DO输出状态', 'DO state',
     '输出的状态：bit0继电器1，bit1继电器2，bit2 Y1', 'State of the outputs: bit0 relay 1, bit1 relay 2, bit2 Y1'),
    (10, *AI1_VOLTAGE),
    (11, 2, 0, 0.00, 10.00, 'V', RO, 'AI2电压', 'AI2 voltage',
     '模拟输入AI2的电压（电流输入时按0～20mA折算为0～10V）',
     'Voltage at analog input AI2 (a current input is scaled 0-20 mA to 0-10 V)'),
    (12, 2, 0, 0.00, 25.00, 'MPa', RO, '目标压力', 'Target pressure',
     '当前生效的供水目标压力', 'Water pressure the drive is holding'),
    (13, 2, 0, 0.00, 25.00, 'MPa', RO, '反馈压力', 'Feedback pressure',
     '压力传感器测得的管网压力', 'Pipe pressure measured by the sensor'),
    (14, *MODULE_TEMPERATURE),
    (15, 50, 0, 0, 99999999, 'h', RO, '累计运行时间', 'Total running time',
     '累计运行的小时数，32位数值（高位在P016）',
     'Hours run in total, a 32-bit value (high word in P016)'),
    (16, 0, 0, 0, 65535, '', RO, '累计运行时间高位', 'Total running time, high word',
     'P015的高16位', 'High 16 bits of P015'),
    (17, 0, 0, 0, 65535, 'h', RO, '累计上电时间', 'Total power-on time',
     '累计通电的小时数', 'Hours the drive has been powered in total'),
    (18, 0, 0, 0, 65535, 'kWh', RO, '累计耗电量', 'Energy used',
     '累计消耗的电能', 'Electrical energy used in total'),
    (19, 1, 0, 0.0, 100.0, '%', RO, 'PID给定', 'PID setpoint',
     '目标压力占传感器量程的百分数', 'Target pressure as a percentage of the sensor range'),
    (20, 1, 0, 0.0, 100.0, '%', RO, 'PID反馈', 'PID feedback',
     '反馈压力占传感器量程的百分数', 'Feedback pressure as a percentage of the sensor range'),
    (21, 1, 0, 0.0, 100.0, '%', RO, 'PID输出', 'PID output',
     'PID调节器的输出，以最大频率为100%', 'Output of the PID controller, 100 % = maximum frequency'),
    (22, 0, 0, 0, 4, '', RO, '运行泵数', 'Pumps running',
     '当前运行的水泵台数（含变频泵）', 'Pumps running now, the drive\'s own pump included'),
    (23, 0, 0, 0, 3, '', RO, '供水状态', 'Supply state',
     '0：正常供水 1：休眠中 2：缺水保护中 3：压力异常', 
     '0: supplying 1: sleeping 2: no-water protection 3: pressure fault'),
    (24, 0, 0, 0, 65535, 'min', RO, '本次运行时间', 'Present running time',
     '从本次运行命令开始已运行的时间', 'Time since the present run command'),
    (25, 0, 0, 0, 65535, '', RO, '累计启动次数', 'Start count',
     '水泵累计启动的次数', 'How many times the pump has been started'),
    (26, *SOFTWARE_VERSION),
    (27, *PRESENT_FAULT_CODE),
    (28, 0, 0, 0, 8, '', RO, '运行状态', 'Run state',
     '0、1：停机 2：正转运行 3：反转运行 8：故障',
     '0, 1: stopped 2: running forward 3: running in reverse 8: fault'),

    # P1 basic parameters
    (100, *DIGITAL_FREQUENCY),
    (101, 0, 5, 0, 5, '', SW, '频率源选择', 'Frequency source',
     '0：数字设定（P100） 1：AI1 2：AI2 3：面板电位器 4：多段速 5：通讯给定',
     '0: digital (P100) 1: AI1 2: AI2 3: keypad potentiometer '
     '4: multi-speed 5: communication'),
    (102, *COMMAND_SOURCE),
    (103, 2, 50.00, 50.00, 320.00, 'Hz', SW, '最大频率', 'Maximum frequency',
     '变频器允许输出的最高频率', 'Highest output frequency'),
    (104, *UPPER_LIMIT_FREQUENCY),
    (105, 2, 0.00, 0.00, 320.00, 'Hz', RW, '下限频率', 'Lower limit frequency',
     '运行频率的下限，水泵一般设为20Hz左右以免出水不足', 
     'Lowest running frequency; pumps usually need about 20 Hz to deliver water'),
    *block(106, RAMP_TIMES),
    (108, 0, 0, 0, 2, '', RW, '运行方向', 'Running direction',
     '0：正向 1：反向 2：禁止反转', '0: forward 1: reversed 2: reverse forbidden'),
    (109, *CARRIER_FREQUENCY),
    (110, *START_MODE),
    (111, *STOP_MODE),
    (112, 2, 0.50, 0.00, 10.00, 'Hz', RW, '启动频率', 'Start frequency',
     '变频器开始输出时的频率', 'Frequency the drive starts its output at'),
    (113, *DC_BRAKE_CURRENT_AT_STOP),
    (114, 1, 0.0, 0.0, 50.0, 's', RW, '停机直流制动时间', 'DC brake time at stop',
     '停机直流制动的持续时间，0.0为不制动', 'Duration of DC braking at stop; 0.0 = none'),
    (115, 2, 5.00, 0.00, 320.00, 'Hz', RW, '点动频率', 'Jog frequency',
     '面板或端子点动时的频率', 'Frequency for jogging from the keypad or a terminal'),
    (116, 0, 0, 0, 1, '', SW, '控制方式', 'Control mode',
     '0：V/F控制 1：无速度传感器矢量控制', '0: V/F control 1: sensorless vector control'),
    (117, 0, 0, 0, 9, '', SW, '参数初始化', 'Parameter initialisation',
     '0：无操作 8：恢复出厂值（不含电机参数） 9：清除故障记录和运行记录，其余值无效',
     '0: none 8: restore factory values (motor parameters kept) 9: clear '
     'fault and running records; other values are ignored'),
    (118, *KEYPAD_PASSWORD),

    # P2 motor nameplate
    (200, *MOTOR_TYPE),
    (201, 1, 7.5, 0.1, 1000.0, 'kW', MDS, '额定功率', 'Rated power',
     '水泵电机铭牌上的额定功率，出厂值随机型而定',
     'Rated power from the pump motor nameplate; the factory value depends on the model'),
    (202, *RATED_VOLTAGE),
    (203, 1, 15.4, 0.1, 6553.5, 'A', MDS, '额定电流', 'Rated current',
     '电机铭牌上的额定电流，也是过载保护的基准', 'Rated current from the motor nameplate; also the base of overload protection'),
    (204, *RATED_FREQUENCY),
    (205, 0, 2900, 1, 65535, 'rpm', MDS, '额定转速', 'Rated speed',
     '电机铭牌上的额定转速', 'Rated speed from the motor nameplate'),
    *identified_motor_data(206, 0.820, 0.710, 6.10, 118.0, 5.5),
    (211, *TORQUE_BOOST),
    (212, 0, 0, 0, 2, '', SW, 'V/F曲线', 'V/F curve',
     '0：直线 1：平方曲线（节能，适合离心泵） 2：多点折线',
     '0: linear 1: square law (saves energy with centrifugal pumps) 2: multi-point'),
    (213, 1, 0.0, 0.0, 200.0, '%', RW, '转差补偿增益', 'Slip compensation',
     '带载时补偿转速下降，100%对应电机额定转差', 'Compensates the speed drop under load; 100 % = rated slip'),
    (214, 0, 10, 0, 100, '', MD, '振荡抑制增益', 'Oscillation damping gain',
     '抑制轻载时电机的低频振荡，出厂值随机型而定', 'Damps low-frequency oscillation at light load; the factory value depends on the model'),

    # P3 input and output terminals
    *di_functions(300, 'P300', 11, (1, 4, 7, 5, 0), PUMP_DI_ZH, PUMP_DI_EN),
    (305, *DI_FILTER_TIME),
    (306, 0, 0, 0, 1, '', SW, '端子控制方式', 'Terminal control mode',
     '0：两线式 1：三线式', '0: two-wire 1: three-wire'),
    (307, 2, 0.00, 0.00, 10.00, 'V', RW, 'AI1下限', 'AI1 minimum',
     'AI1对应0%的输入电压', 'AI1 input voltage that stands for 0 %'),
    (308, 2, 10.00, 0.00, 10.00, 'V', RW, 'AI1上限', 'AI1 maximum',
     'AI1对应100%的输入电压', 'AI1 input voltage that stands for 100 %'),
    (309, *AI1_FILTER_TIME),
    (310, 0, 1, 0, 1, '', SW, 'AI2输入类型', 'AI2 input type',
     '0：0～10V电压 1：4～20mA电流（常用于压力变送器）',
     '0: 0-10 V voltage 1: 4-20 mA current (usual for pressure transmitters)'),
    (311, 1, 20.0, 0.0, 100.0, '%', RW, 'AI2下限', 'AI2 minimum',
     'AI2对应0%的输入，以满量程为100%（4mA为20.0%）',
     'AI2 input that stands for 0 %, 100 % = full scale (4 mA = 20.0 %)'),
    (312, 1, 100.0, 0.0, 100.0, '%', RW, 'AI2上限', 'AI2 maximum',
     'AI2对应100%的输入，以满量程为100%', 'AI2 input that stands for 100 %, 100 % = full scale'),
    *relay_functions(313, 'P313', 9, (2, 1), PUMP_RELAY_ZH, PUMP_RELAY_EN),
    (315, 0, 0, 0, 3, '', RW, 'AO输出功能', 'AO function',
     '0：运行频率 1：输出电流 2：反馈压力 3：输出功率',
     '0: running frequency 1: output current 2: feedback pressure 3: output power'),
    (316, 2, 1.00, 0.00, 2.00, '', RW, 'AO增益', 'AO gain',
     'AO输出的增益', 'Gain of the analog output'),
    (317, 91, 0.0, -100.0, 100.0, '%', RW, 'AO零点偏置', 'AO offset',
     'AO输出的零点偏置，以10V为100%', 'Offset of the analog output, 100 % = 10 V'),
    *block(318, AI_CALIBRATION),

    # P4 PID and water supply
    (400, 0, 0, 0, 1, '', SW, '供水方式', 'Supply mode',
     '0：单泵恒压供水 1：一变频多工频（由继电器启停辅泵）',
     '0: one pump at constant pressure 1: one drive-fed pump plus mains-fed '
     'auxiliary pumps switched by relays'),
    (401, 0, 0, 0, 3, '', RW, '压力给定方式', 'Pressure setpoint source',
     '0：数字给定（P402） 1：AI1 2：AI2 3：通讯给定',
     '0: digital (P402) 1: AI1 2: AI2 3: communication'),
    (402, 2, 0.30, 0.00, 25.00, 'MPa', RW, '目标压力', 'Target pressure',
     '数字给定时要保持的管网压力，不能超过传感器量程',
     'Pipe pressure to hold when the setpoint is digital; within the sensor range'),
    (403, 2, 1.60, 0.01, 25.00, 'MPa', SW, '传感器量程', 'Sensor range',
     '压力传感器满量程对应的压力', 'Pressure at the full-scale output of the sensor'),
    (404, 0, 1, 0, 1, '', SW, '压力反馈通道', 'Pressure feedback input',
     '0：AI1 1：AI2', '0: AI1 1: AI2'),
    (405, 2, 1.00, 0.00, 10.00, '', RW, '比例增益', 'Proportional gain',
     '压力调节的比例增益，过大易振荡', 'Proportional gain of the pressure loop; too high makes it oscillate'),
    (406, 1, 2.0, 0.1, 100.0, 's', RW, '积分时间', 'Integral time',
     '压力调节的积分时间，越小调节越快', 'Integral time of the pressure loop; smaller reacts faster'),
    (407, 2, 0.00, 0.00, 10.00, 's', RW, '微分时间', 'Derivative time',
     '压力调节的微分时间，0.00为不用', 'Derivative time of the pressure loop; 0.00 = unused'),
    (408, 2, 20.00, 0.00, 320.00, 'Hz', RW, 'PID下限频率', 'PID lowest frequency',
     '压力调节时的最低运行频率', 'Lowest frequency the pressure loop may command'),
    (409, 2, 30.00, 0.00, 320.00, 'Hz', RW, '休眠频率', 'Sleep frequency',
     '压力已满足且运行频率低于此值时开始计时休眠', 'Sleep timing starts when pressure is met below this frequency'),
    (410, 0, 30, 0, 3600, 's', RW, '休眠延时', 'Sleep delay',
     '满足休眠条件持续该时间后停泵休眠，0为不休眠', 'The pump sleeps after the sleep condition lasts this long; 0 = never sleeps'),
    (411, 2, 0.25, 0.00, 25.00, 'MPa', RW, '唤醒压力', 'Wake pressure',
     '休眠中管网压力低于此值时唤醒水泵', 'A sleeping pump wakes when the pressure falls below this'),
    (412, 0, 3, 0, 3600, 's', RW, '唤醒延时', 'Wake delay',
     '压力低于唤醒压力持续该时间后才唤醒', 'The pressure must stay below the wake pressure this long'),
    (413, 0, 1, 0, 3, '', RW, '缺水保护方式', 'No-water detection',
     '0：不检测 1：按压力检测 2：按端子水位信号检测 3：按运行电流检测',
     '0: off 1: by pressure 2: by a level switch on a terminal 3: by motor current'),
    (414, 2, 0.05, 0.00, 25.00, 'MPa', RW, '缺水检测压力', 'No-water pressure',
     '高频运行而压力低于此值视为缺水', 'Running at high frequency below this pressure means no water'),
    (415, 0, 60, 0, 3600, 's', RW, '缺水检测时间', 'No-water time',
     '缺水条件持续该时间后停泵并报警', 'The pump stops with an alarm after no water lasts this long'),
    (416, 0, 30, 0, 1440, 'min', RW, '缺水自恢复时间', 'No-water retry time',
     '缺水停泵后经过该时间自动重试，0为不自动恢复', 'Time after a no-water stop before the pump tries again; 0 = no retry'),
    (417, 2, 1.20, 0.00, 25.00, 'MPa', RW, '超压保护压力', 'High pressure limit',
     '管网压力超过此值即停泵报警', 'The pump stops with an alarm above this pressure'),
    (418, 2, 0.10, 0.00, 25.00, 'MPa', RW, '低压报警压力', 'Low pressure alarm',
     '运行中压力持续低于此值即报警', 'Alarm when the pressure stays below this while running'),
    (419, 0, 30, 0, 3600, 's', RW, '低压报警延时', 'Low pressure delay',
     '压力低于低压报警压力持续该时间后报警', 'Time the pressure must stay low before the alarm'),
    (420, 0, 0, 0, 3, '', SW, '辅泵台数', 'Auxiliary pumps',
     '一变频多工频方式下的工频辅泵台数', 'Mains-fed auxiliary pumps in multi-pump mode'),
    (421, 0, 30, 0, 3600, 's', RW, '加泵延时', 'Add pump delay',
     '满频运行而压力仍不足持续该时间后启动一台辅泵', 'An auxiliary pump starts when full speed is not enough for this long'),
    (422, 0, 30, 0, 3600, 's', RW, '减泵延时', 'Remove pump delay',
     '低频运行而压力过高持续该时间后停止一台辅泵', 'An auxiliary pump stops when low speed is still too much for this long'),
    (423, 1, 0.0, 0.0, 20.0, 's', RW, '反馈断线检测时间', 'Feedback loss time',
     '压力反馈断线持续该时间后报故障，0.0为不检测', 'A lost pressure signal raises a fault after this time; 0.0 = not checked'),

    # P5 protection
    (500, *MOTOR_OVERLOAD_PROTECTION),
    (501, *MOTOR_OVERLOAD_FACTOR),
    (502, 0, 1, 0, 1, '', RW, '过压失速', 'Overvoltage stall',
     '0：关闭 1：开启（减速时母线电压过高则暂停减速）',
     '0: off 1: on (deceleration pauses when the bus voltage is too high)'),
    (503, 0, 700, 600, 800, 'V', MD, '过压失速电压', 'Overvoltage stall level',
     '过压失速的动作电压，出厂值随电压等级而定', 'Bus voltage at which the stall acts; the factory value depends on the voltage class'),
    (504, *OVERCURRENT_STALL),
    *block(505, PHASE_LOSS_PROTECTION),
    (507, *UNDERVOLTAGE_LEVEL),
    (508, 0, 3, 0, 10, '', RW, '故障自动复位次数', 'Automatic reset count',
     '故障后自动复位的次数，0为不自动复位', 'How often a fault is reset automatically; 0 = never'),
    (509, 1, 10.0, 0.1, 100.0, 's', RW, '故障自动复位间隔', 'Automatic reset delay',
     '故障到自动复位之间的等待时间', 'Wait between a fault and its automatic reset'),
    (510, 0, 1, 0, 1, '', RW, '来电自启动', 'Restart after power loss',
     '停电恢复后是否自动恢复运行。0：否 1：是（无人值守泵房常用）',
     'Whether the pump runs again when power returns. 0: no 1: yes (usual '
     'in unattended pump rooms)'),
    (511, *VOLTAGE_CALIBRATION),

    # P6 communication
    (600, *BAUD_RATE),
    *block(601, SERIAL_LINK),
    (604, 1, 0.0, 0.0, 60.0, 's', RW, '通讯超时时间', 'Communication timeout',
     '超过该时间没有收到请求即按P605处理，0.0为不检测',
     'When no request arrives for this time, P605 decides what happens; 0.0 = not checked'),
    (605, 0, 0, 0, 2, '', RW, '通讯中断处理', 'Action on link loss',
     '0：报警并继续运行 1：报警并减速停车 2：报警并自由停车',
     '0: alarm and keep running 1: alarm and ramp to stop 2: alarm and coast to stop'),

    # P7 display
    (700, 8, 0x0F, 0x00, 0xFF, '', RW, '停机显示选择', 'Stop display selection',
     '每一位选择停机时可循环显示的一项，1为显示：bit0设定频率 bit1母线电压 bit2目标压力 bit3反馈压力 bit4 AI1 bit5 AI2 bit6模块温度 bit7累计运行时间',
     'One bit per value shown in turn while stopped, 1 = shown: bit0 set '
     'frequency bit1 bus voltage bit2 target pressure bit3 feedback '
     'pressure bit4 AI1 bit5 AI2 bit6 module temperature bit7 total running time'),
    (701, 0, 0, 0, 1, '', RW, '面板语言', 'Keypad language',
     '0：中文 1：英文', '0: Chinese 1: English'),
    (702, 0, 0, 0, 2, '', RW, '压力显示单位', 'Pressure unit',
     '面板上压力的显示单位。0：MPa 1：bar 2：kgf/cm²',
     'Unit of pressure on the keypad. 0: MPa 1: bar 2: kgf/cm²'),
    (703, 0, 0, 0, 1, '', RW, '面板按键锁定', 'Keypad lock',
     '0：不锁定 1：锁定除STOP外的按键', '0: unlocked 1: every key except STOP locked'),
    (704, 70, 0x0037, 0x0000, 0xFFFF, '', RW, '运行显示选择', 'Run display selection',
     '每一位选择运行时可循环显示的一项，以十六进制表示：bit0运行频率 bit1设定频率 bit2输出电流 bit3输出电压 bit4目标压力 bit5反馈压力 bit6输出功率 bit7电机转速 bit8～bit15保留',
     'One bit per value shown in turn while running, entered in hex: bit0 '
     'running frequency bit1 set frequency bit2 output current bit3 output '
     'voltage bit4 target pressure bit5 feedback pressure bit6 output power '
     'bit7 motor speed bit8-bit15 reserved'),

    # P8 fault records and factory information
    (800, *LATEST_FAULT_TYPE),
    *block(801, LATEST_FAULT_READINGS),
    (804, 2, 0, 0.00, 25.00, 'MPa', RO, '最近故障时压力', 'Latest fault pressure',
     '最近一次故障时的反馈压力', 'Feedback pressure when the latest fault happened'),
    (805, 0, 0, 0, 150, '°C', RO, '最近故障时模块温度', 'Latest fault temperature',
     '最近一次故障时的模块温度', 'Module temperature when the latest fault happened'),
    (806, *SECOND_FAULT_TYPE),
    (807, *THIRD_FAULT_TYPE),
    (808, 0, 0, 0, 65535, '', RO, '累计故障次数', 'Fault count',
     '出厂以来发生故障的总次数', 'Faults since the drive left the factory'),
    *block(809, DRIVE_RATING),
    (811, 2, 0, 0.00, 655.35, '', RO, '控制板软件版本', 'Control software version',
     '控制板软件的版本号', 'Version of the control board software'),
    (812, 2, 0, 0.00, 655.35, '', RO, '面板软件版本', 'Keypad software version',
     '操作面板软件的版本号', 'Version of the keypad software'),
]

MV411_GROUPS = [
    ('P0', '监视参数', 'Monitoring values'),
    ('P1', '基本参数', 'Basic parameters'),
    ('P2', '电机参数', 'Motor parameters'),
    ('P3', '输入输出端子', 'Inputs and outputs'),
    ('P4', 'PID与恒压供水', 'PID and water supply'),
    ('P5', '保护参数', 'Protection'),
    ('P6', '通讯参数', 'Communication'),
    ('P7', '显示与面板', 'Display and keypad'),
    ('P8', '故障记录与出厂信息', 'Fault records and drive data'),
]

MV411_FAULTS = [
    *COMMON_FAULTS,
    *shared_faults(16, 17, 18, 21, 22, 23),
    (24, '管网压力过低', 'Supply pressure too low'),
    (27, '管网压力过高', 'Supply pressure too high'),
    (28, '缺水停泵', 'No water, pump stopped'),
    *shared_faults(29),
    (31, '压力反馈信号丢失', 'Pressure feedback lost'),
]

MV411_GRID = [
    (1, 2, *COL_SET_FREQUENCY),
    (2, 2, *COL_RUN_FREQUENCY),
    (3, 1, *COL_OUTPUT_CURRENT),
    (4, 0, *COL_OUTPUT_VOLTAGE),
    (0, 0, *COL_BUS_VOLTAGE),
    (5, 1, *COL_OUTPUT_POWER),
    (6, 0, *COL_MOTOR_SPEED),
    (7, 91, *COL_TORQUE),
    (19, 1, '压力给定(%)', 'Set pressure (%)'),
    (20, 1, '压力反馈(%)', 'Actual pressure (%)'),
    (28, 0, *COL_RUN_STATE),
    (27, 0, *COL_FAULT_CODE),
]

# The oscilloscope samples these families through the cyclic read that
# starts at register 1, so register 0 is read on its own.
MV411_POLLING = [
    (0, 1, TAG_EVERY_ROUND),     # P000
    (1, 11, TAG_EVERY_ROUND),    # P001 .. P011, running frequency at P002
    (19, 10, TAG_EVERY_ROUND),   # P019 .. P028: PID values, fault, state
]

# ---------------------------------------------------------------------------
# RW911: screw air-compressor drive. Registers 0..899, code P<nnn>.
# ---------------------------------------------------------------------------

COMP_DI_ZH = ('0：无功能 1：远程启停 2：紧急停机 3：油分压差开关 4：风机过载 '
              '5：外部故障 6：故障复位 7：空滤压差开关 8：远程加载')
COMP_DI_EN = ('0: none 1: remote start/stop 2: emergency stop 3: separator '
              'pressure switch 4: fan overload 5: external fault 6: fault reset '
              '7: air filter pressure switch 8: remote load')
COMP_RELAY_ZH = ('0：无输出 1：运行中 2：故障输出 3：加载电磁阀 4：冷却风机 '
                 '5：保养到期 6：预警输出 7：排污阀')
COMP_RELAY_EN = ('0: no output 1: running 2: fault 3: load solenoid valve '
                 '4: cooling fan 5: maintenance due 6: warning 7: drain valve')


def maintenance_pair(reg, part_zh, part_en, interval):
    return [
        (reg, 0, 0, 0, 65535, 'h', RW, part_zh + '已用时间', part_en + ' hours used',
         part_zh + '自上次更换以来的运行小时数，更换后写0清零',
         'Running hours since the ' + part_en.lower()
         + ' was last changed; write 0 after changing it'),
        (reg + 1, 0, interval, 0, 65535, 'h', RW, part_zh + '保养周期', part_en + ' interval',
         part_zh + '的更换周期，已用时间达到后提示保养，0为不提示',
         'Hours between changes of the ' + part_en.lower()
         + '; maintenance is announced when reached; 0 = no reminder'),
    ]


RW911_PARAMS = [
    # P0 monitoring values
    (0, 2, 0, 0.00, 10.00, 'MPa', RO, '排气压力', 'Discharge pressure',
     '压缩机出口的空气压力', 'Air pressure at the compressor outlet'),
    (1, 90, 0, -40, 200, '°C', RO, '排气温度', 'Discharge temperature',
     '机头排气口的温度', 'Temperature at the air end outlet'),
    (2, 2, 0, 0.00, 320.00, 'Hz', RO, '运行频率', 'Running frequency',
     '主电机当前的运行频率', 'Present frequency of the main motor'),
    (3, *OUTPUT_CURRENT),
    (4, *OUTPUT_VOLTAGE),
    (5, *BUS_VOLTAGE),
    (6, *OUTPUT_POWER),
    (7, 0, 0, 0, 65535, 'rpm', RO, '电机转速', 'Motor speed',
     '主电机的估算转速', 'Estimated speed of the main motor'),
    (8, 50, 0, 0, 99999999, 'h', RO, '累计运行时间', 'Total running time',
     '压缩机累计运行的小时数，32位数值（高位在P009）',
     'Hours the compressor has run in total, a 32-bit value (high word in P009)'),
    (9, 0, 0, 0, 65535, '', RO, '累计运行时间高位', 'Total running time, high word',
     'P008的高16位', 'High 16 bits of P008'),
    (10, 0, 0, 0, 12, '', RO, '运行状态', 'Run state',
     '0：启动延时 1：加载延时 2：加载运行 3：卸压中 4：休眠中 10：停机延时 11：待机 12：重启延时',
     '0: start delay 1: load delay 2: running loaded 3: releasing pressure '
     '4: sleeping 10: stop delay 11: ready 12: restart delay'),
    (11, 2, 0, 0.00, 10.00, 'MPa', RO, '目标压力', 'Target pressure',
     '当前生效的目标排气压力', 'Discharge pressure the drive is holding'),
    (12, *MODULE_TEMPERATURE),
    (13, 0, 0, 0, 65535, '', RO, '加载次数', 'Load count',
     '加载电磁阀累计动作的次数', 'How many times the load valve has opened'),
    (14, *PRESENT_FAULT_CODE),
    (15, 0, 0, 0, 65535, 'h', RO, '累计加载时间', 'Total loaded time',
     '压缩机处于加载状态的累计小时数', 'Hours the compressor has run loaded'),
    (16, *DI1_TO_DI6_STATE),
    (17, 5, 0, 0x00, 0x1F, '', RO, 'DO输出状态', 'DO state',
     '继电器的状态：bit0继电器1，bit1继电器2，bit2继电器3', 'State of the relays: bit0 relay 1, bit1 relay 2, bit2 relay 3'),
    (18, *SOFTWARE_VERSION),

    # P1 basic parameters
    (100, *DIGITAL_FREQUENCY),
    (101, 0, 0, 0, 3, '', SW, '频率源选择', 'Frequency source',
     '0：按压力自动调节 1：数字设定（P100） 2：AI1 3：通讯给定',
     '0: automatic, from the pressure loop 1: digital (P100) 2: AI1 '
     '3: communication'),
    (102, 0, 2, 0, 2, '', RW, '命令源选择', 'Command source',
     '启动、停机等命令的来源，上位机控制时须设为2。0：操作面板 1：外部端子 2：串口通讯',
     'Where start and stop commands come from; must be 2 for control from '
     'the PC. 0: keypad 1: terminals 2: serial communication'),
    (103, 2, 50.00, 50.00, 320.00, 'Hz', SW, '最大频率', 'Maximum frequency',
     '变频器允许输出的最高频率，不应超过机头允许的最高转速',
     'Highest output frequency; must not exceed the top speed of the air end'),
    (104, 2, 50.00, 0.00, 320.00, 'Hz', RW, '上限频率', 'Upper limit frequency',
     '运行频率的上限', 'Highest running frequency'),
    (105, 2, 20.00, 0.00, 320.00, 'Hz', RW, '下限频率', 'Lower limit frequency',
     '运行频率的下限，过低会使机头润滑不良', 'Lowest running frequency; too low starves the air end of oil'),
    *block(106, RAMP_TIMES),
    (108, 0, 0, 0, 1, '', SW, '运行方向', 'Running direction',
     '相序接错时用于纠正电机转向，机头严禁反转。0：方向不变 1：方向取反',
     'Corrects the motor direction after a wiring mistake; the air end must '
     'never turn backwards. 0: as wired 1: inverted'),
    (109, *CARRIER_FREQUENCY),
    (110, *START_MODE),
    (111, 0, 1, 0, 1, '', RW, '停机方式', 'Stop mode',
     '0：减速停车 1：自由停车', '0: ramp to stop 1: coast to stop'),
    (112, 0, 1, 0, 1, '', SW, '控制方式', 'Control mode',
     '0：V/F控制 1：无速度传感器矢量控制', '0: V/F control 1: sensorless vector control'),
    (113, *KEYPAD_PASSWORD),

    # P2 motor parameters
    (117, 0, 0, 0, 9, '', SW, '参数初始化', 'Parameter initialisation',
     '0：无操作 8：恢复出厂值（不含电机参数） 9：清除故障记录和运行记录',
     '0: none 8: restore factory values (motor parameters kept) 9: clear fault and running records'),
    (200, *MOTOR_TYPE),
    (201, 1, 22.0, 0.1, 1000.0, 'kW', MDS, '额定功率', 'Rated power',
     '主电机铭牌上的额定功率，出厂值随机型而定',
     'Rated power from the main motor nameplate; the factory value depends on the model'),
    (202, *RATED_VOLTAGE),
    (203, 1, 42.5, 0.1, 6553.5, 'A', MDS, '额定电流', 'Rated current',
     '电机铭牌上的额定电流，也是过载保护的基准', 'Rated current from the motor nameplate; also the base of overload protection'),
    (204, *RATED_FREQUENCY),
    (205, 0, 1480, 1, 65535, 'rpm', MDS, '额定转速', 'Rated speed',
     '电机铭牌上的额定转速', 'Rated speed from the motor nameplate'),
    *identified_motor_data(206, 0.215, 0.168, 2.35, 62.0, 12.8),
    (211, *TORQUE_BOOST),

    # P3 pressure control
    (300, 2, 0.60, 0.00, 10.00, 'MPa', RW, '加载压力', 'Load pressure',
     '排气压力低于此值时打开加载阀开始供气', 'The load valve opens when the discharge pressure falls below this'),
    (301, 2, 0.80, 0.00, 10.00, 'MPa', RW, '卸载压力', 'Unload pressure',
     '排气压力高于此值时卸载，应大于加载压力', 'The compressor unloads above this pressure; keep it above the load pressure'),
    (302, 2, 0.70, 0.00, 10.00, 'MPa', RW, '目标压力', 'Target pressure',
     '变频调节时要保持的排气压力', 'Discharge pressure held by speed control'),
    (303, 2, 1.60, 0.10, 10.00, 'MPa', SW, '压力传感器量程', 'Sensor range',
     '压力传感器满量程对应的压力', 'Pressure at the full-scale output of the sensor'),
    (304, 0, 5, 0, 600, 's', RW, '启动延时', 'Start delay',
     '启动命令后空载运行该时间再进入加载延时', 'Unloaded running after the start command before the load delay'),
    (305, 0, 3, 0, 600, 's', RW, '加载延时', 'Load delay',
     '达到加载条件后等待该时间再打开加载阀', 'Wait before the load valve opens'),
    (306, 0, 10, 0, 600, 's', RW, '停机延时', 'Stop delay',
     '停机命令后卸载运行该时间再停机，以降低机头温度',
     'Unloaded running after the stop command, to cool the air end down'),
    (307, 0, 300, 0, 3600, 's', RW, '空载运行时间', 'Unloaded run time',
     '卸载后持续空载超过该时间即停机休眠', 'After unloading for this long the compressor stops and sleeps'),
    (308, 0, 1, 0, 1, '', RW, '休眠功能', 'Sleep function',
     '0：关闭（一直空载运行） 1：开启', '0: off (keeps running unloaded) 1: on'),
    (309, 2, 0.55, 0.00, 10.00, 'MPa', RW, '唤醒压力', 'Wake pressure',
     '休眠中排气压力低于此值时自动重新启动', 'A sleeping compressor starts again below this pressure'),
    (310, 0, 60, 0, 600, 's', RW, '重启延时', 'Restart delay',
     '停机后至少等待该时间才能再次启动，使油气分离器泄压',
     'Least time between a stop and the next start, for the separator to release pressure'),
    (311, 0, 5, 0, 60, 's', RW, '卸压时间', 'Pressure release time',
     '卸载阀打开后泄压所需的时间', 'Time the unload valve needs to release the pressure'),
    (312, 2, 1.50, 0.00, 10.00, '', RW, '压力环比例增益', 'Pressure loop gain',
     '压力调节的比例增益，过大易振荡', 'Proportional gain of the pressure loop; too high makes it oscillate'),
    (313, 1, 3.0, 0.1, 100.0, 's', RW, '压力环积分时间', 'Pressure loop integral',
     '压力调节的积分时间，越小调节越快', 'Integral time of the pressure loop; smaller reacts faster'),
    (314, 2, 30.00, 0.00, 320.00, 'Hz', RW, '加载最低频率', 'Lowest loaded frequency',
     '加载运行时允许的最低频率', 'Lowest frequency allowed while loaded'),
    (315, 2, 0.10, 0.00, 10.00, 's', RW, '压力滤波时间', 'Pressure filter time',
     '压力信号的滤波时间', 'Filter time of the pressure signal'),

    # P4 terminals and fan
    *di_functions(400, 'P400', 8, (1, 2, 3, 4), COMP_DI_ZH, COMP_DI_EN),
    (404, *DI_FILTER_TIME),
    *relay_functions(405, 'P405', 7, (3, 4, 2), COMP_RELAY_ZH, COMP_RELAY_EN),
    (408, 0, 85, 0, 150, '°C', RW, '风机启动温度', 'Fan on temperature',
     '排气温度高于此值时启动冷却风机', 'The cooling fan starts above this discharge temperature'),
    (409, 0, 75, 0, 150, '°C', RW, '风机停止温度', 'Fan off temperature',
     '排气温度低于此值时停止冷却风机', 'The cooling fan stops below this discharge temperature'),
    (410, 0, 1, 0, 1, '', SW, '压力信号类型', 'Pressure signal type',
     '0：0～10V电压 1：4～20mA电流', '0: 0-10 V voltage 1: 4-20 mA current'),
    (411, 0, 0, 0, 1, '', SW, '温度传感器类型', 'Temperature sensor type',
     '0：PT100 1：NTC热敏电阻', '0: PT100 1: NTC thermistor'),
    (412, 3, 1.000, 0.500, 1.500, '', FC, '压力校正系数', 'Pressure calibration',
     '出厂时校准的压力通道增益，一般不需修改', 'Pressure input gain calibrated at the factory; normally left alone'),
    (413, 90, 0, -20, 20, '°C', FC, '温度零点校正', 'Temperature offset',
     '出厂时校准的排气温度偏移量', 'Discharge temperature offset calibrated at the factory'),

    # P5 protection
    (500, 0, 100, 0, 150, '°C', RW, '排气温度预警值', 'Temperature warning',
     '排气温度高于此值时报警但继续运行', 'Warning, while still running, above this discharge temperature'),
    (501, 0, 110, 0, 150, '°C', RW, '排气温度停机值', 'Temperature trip',
     '排气温度高于此值时故障停机', 'The compressor trips above this discharge temperature'),
    (502, 2, 1.00, 0.00, 10.00, 'MPa', RW, '超压保护压力', 'Over-pressure trip',
     '排气压力高于此值时故障停机，应大于卸载压力', 'The compressor trips above this pressure; keep it above the unload pressure'),
    (503, 1, 2.0, 0.0, 60.0, 's', RW, '超压保护延时', 'Over-pressure delay',
     '超压持续该时间后停机', 'Time the over-pressure must last before the trip'),
    (504, 90, 2, -30, 20, '°C', RW, '低温禁止启动', 'Low temperature lockout',
     '排气温度低于此值时禁止启动，防止润滑油过稠', 'No start below this temperature, so the oil is not too thick'),
    (505, *MOTOR_OVERLOAD_FACTOR),
    (506, *OVERCURRENT_STALL),
    *block(507, PHASE_LOSS_PROTECTION),
    (509, 0, 1, 0, 1, '', RW, '电源相序保护', 'Phase sequence protection',
     '电源相序错误时禁止启动。0：关闭 1：开启', 'No start with a wrong supply phase sequence. 0: off 1: on'),
    (510, 0, 0, 0, 10, '', RW, '故障自动复位次数', 'Automatic reset count',
     '故障后自动复位的次数，0为不自动复位', 'How often a fault is reset automatically; 0 = never'),
    (511, *UNDERVOLTAGE_LEVEL),
    (512, 0, 1, 0, 1, '', RW, '传感器断线保护', 'Sensor loss protection',
     '压力或温度传感器断线时停机。0：关闭 1：开启', 'Stops when the pressure or temperature sensor is lost. 0: off 1: on'),

    # P6 communication
    (600, *BAUD_RATE),
    *block(601, SERIAL_LINK),
    (604, *COMMUNICATION_TIMEOUT),

    # P7 maintenance
    *maintenance_pair(700, '油滤器', 'Oil filter', 2000),
    *maintenance_pair(702, '空滤器', 'Air filter', 2000),
    *maintenance_pair(704, '油分器', 'Separator', 4000),
    *maintenance_pair(706, '润滑油', 'Lubricating oil', 2000),
    *maintenance_pair(708, '轴承润滑脂', 'Bearing grease', 3000),
    (710, 0, 0, 0, 1, '', RW, '保养到期处理', 'When maintenance is due',
     '0：只提示 1：提示并在下次停机后禁止启动', '0: reminder only 1: reminder, and no start after the next stop'),
    (711, 50, 0, 0, 99999999, 'h', RO, '累计加载运行时间', 'Total loaded hours',
     '加载运行的累计小时数，32位数值（高位在P712）',
     'Hours run loaded in total, a 32-bit value (high word in P712)'),
    (712, 0, 0, 0, 65535, '', RO, '累计加载时间高位', 'Total loaded hours, high word',
     'P711的高16位', 'High 16 bits of P711'),
    (713, 70, 0, 0x0000, 0x001F, '', RO, '保养到期标志', 'Maintenance due flags',
     '以十六进制表示的保养到期状态：bit0油滤器 bit1空滤器 bit2油分器 bit3润滑油 bit4润滑脂',
     'Maintenance due, shown in hex: bit0 oil filter bit1 air filter '
     'bit2 separator bit3 oil bit4 grease'),

    # P8 fault records and drive data
    (800, *LATEST_FAULT_TYPE),
    (801, *SECOND_FAULT_TYPE),
    (802, *THIRD_FAULT_TYPE),
    (803, 2, 0, 0.00, 10.00, 'MPa', RO, '最近故障时排气压力', 'Latest fault pressure',
     '最近一次故障时的排气压力', 'Discharge pressure when the latest fault happened'),
    (804, 90, 0, -40, 200, '°C', RO, '最近故障时排气温度', 'Latest fault temperature',
     '最近一次故障时的排气温度', 'Discharge temperature when the latest fault happened'),
    *block(805, LATEST_FAULT_READINGS),
    *block(808, DRIVE_RATING),
    (810, 3, 1.000, 0.900, 1.100, '', FCS, '电流检测校正系数', 'Current calibration',
     '出厂时校准的电流检测系数，一般不需修改', 'Current measurement factor calibrated at the factory; normally left alone'),
    (811, *VOLTAGE_CALIBRATION),
]

RW911_GROUPS = [
    ('P0', '运行监视', 'Monitoring values'),
    ('P1', '基本参数', 'Basic parameters'),
    ('P2', '电机参数', 'Motor parameters'),
    ('P3', '压力控制', 'Pressure control'),
    ('P4', '端子与风机', 'Terminals and fan'),
    ('P5', '保护参数', 'Protection'),
    ('P6', '通讯参数', 'Communication'),
    ('P7', '保养维护', 'Maintenance'),
    ('P8', '故障记录与出厂信息', 'Fault records and drive data'),
]

RW911_FAULTS = [
    *COMMON_FAULTS,
    *shared_faults(16, 17, 18),
    (19, '电机参数辨识失败', 'Motor identification failed'),
    *shared_faults(20, 21, 22, 23, 26),
    (32, '排气温度过高', 'Discharge temperature too high'),
    (33, '排气压力过高', 'Discharge pressure too high'),
    (34, '压力传感器断线', 'Pressure sensor lost'),
    (35, '温度传感器断线', 'Temperature sensor lost'),
    (36, '电源相序错误', 'Wrong supply phase sequence'),
    (37, '温度过低禁止启动', 'Too cold to start'),
    (38, '冷却风机过载', 'Cooling fan overload'),
    (39, '保养到期停机', 'Stopped, maintenance overdue'),
]

# Register 1 (discharge temperature) stays out of the grid on purpose: the
# panel fills its frequency field from the first row showing register 1.
RW911_GRID = [
    (0, 2, '排气压力(MPa)', 'Pressure (MPa)'),
    (11, 2, '目标压力(MPa)', 'Target pressure (MPa)'),
    (2, 2, *COL_RUN_FREQUENCY),
    (3, 1, *COL_OUTPUT_CURRENT),
    (4, 0, *COL_OUTPUT_VOLTAGE),
    (5, 0, *COL_BUS_VOLTAGE),
    (6, 1, *COL_OUTPUT_POWER),
    (7, 0, *COL_MOTOR_SPEED),
    (12, 0, '模块温度(°C)', 'Module temp. (°C)'),
    (13, 0, '加载次数', 'Load count'),
    (10, 0, *COL_RUN_STATE),
    (14, 0, *COL_FAULT_CODE),
]

RW911_POLLING = [
    (0, 1, TAG_EVERY_ROUND),     # P000 discharge pressure
    (1, 14, TAG_EVERY_ROUND),    # P001 .. P014: frequency, state, fault (sampled by the oscilloscope)
]


FAMILIES = [
    {
        'keys': ('V7111', 'V7111X'),
        'params': V7111_PARAMS,
        'code': code_v7111,
        'group_base': group_base_v7111,
        'groups': V7111_GROUPS,
        'faults': V7111_FAULTS,
        'grid': V7111_GRID,
        'polling': V7111_POLLING,
        # the panel reads 12 registers from 0xF002; self-learning reads the
        # nameplate from 0xF200 and writes 0xF225; factory reset 0x1F00/01
        'must_exist': list(range(0xF002, 0xF00E)) + list(range(0xF200, 0xF206))
                      + [0xF225, 0x1F00, 0x1F01]
                      + list(range(0xF90E, 0xF919)) + list(range(0xF91B, 0xF923))
                      + list(range(0xF925, 0xF92D)) + list(range(0x7000, 0x700E)),
    },
    {
        'keys': ('MV411', 'MV411X'),
        'params': MV411_PARAMS,
        'code': code_three_digit,
        'group_base': group_base_three_digit,
        'groups': MV411_GROUPS,
        'faults': MV411_FAULTS,
        'grid': MV411_GRID,
        'polling': MV411_POLLING,
        # the panel reads 5 registers from 101; factory reset writes 117
        'must_exist': list(range(0, 29)) + list(range(100, 108)) + [117],
    },
    {
        'keys': ('RW911', 'RW911X'),
        'params': RW911_PARAMS,
        'code': code_three_digit,
        'group_base': group_base_three_digit,
        'groups': RW911_GROUPS,
        'faults': RW911_FAULTS,
        'grid': RW911_GRID,
        'polling': RW911_POLLING,
        'must_exist': list(range(0, 15)) + [102, 103, 106, 107],
    },
]


# ---------------------------------------------------------------------------

def write_workbooks(argv, stale):
    folder = argv[argv.index('--workbooks') + 1] if argv.index('--workbooks') + 1 < len(argv) else ''
    if not folder or folder.startswith('--'):
        return fail('--workbooks needs a folder')
    cli = os.path.join(os.path.dirname(DATA), 'build', 'bin', 'kelvara-cli')
    if '--cli' in argv:
        at = argv.index('--cli') + 1
        if at >= len(argv):
            return fail('--cli needs the path of kelvara-cli')
        cli = argv[at]
    if stale:
        for rel in stale:
            print('out of date: data/' + rel.replace(os.sep, '/'))
        return fail('run the generator first, then build, then write the workbooks')
    if not os.access(cli, os.X_OK):
        return fail('no kelvara-cli at %s (build it, or give --cli PATH)' % cli)
    os.makedirs(folder, exist_ok=True)
    # The program folder of that build holds the database built from
    # installation.sql; the export reads its types from there.
    env = dict(os.environ, KELVARA_HOME=os.path.dirname(os.path.abspath(cli)) + os.sep)
    for fam in FAMILIES:
        key = fam['keys'][0]
        path = os.path.join(folder, key + '.xlsx')
        done = subprocess.run([cli, 'type', 'export', key, path], env=env)
        if done.returncode != 0:
            return fail('kelvara-cli type export %s failed (exit %d)' % (key, done.returncode))
    return 0


def main(argv):
    check_only = '--check' in argv or '--workbooks' in argv
    checked = [(fam, check_family(fam)) for fam in FAMILIES]
    sql, counts = make_sql(checked)
    outputs = {
        'installation.sql': sql,
        os.path.join('Lst', 'SysSet.dll'): make_sysset(checked),
        os.path.join('Lst', 'dJSON.dll'): make_devlist(),
    }
    stale = []
    for rel, text in outputs.items():
        path = os.path.join(DATA, rel)
        data = text.encode('utf-8')
        try:
            with open(path, 'rb') as f:
                same = f.read() == data
        except OSError:
            same = False
        if same:
            continue
        stale.append(rel)
        if not check_only:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            tmp = path + '.tmp'
            with open(tmp, 'wb') as f:
                f.write(data)
            os.replace(tmp, path)
    for (table, key), n in sorted(counts.items()):
        print('%-9s %-7s %4d rows' % (table, key, n))
    if '--workbooks' in argv:
        return write_workbooks(argv, stale)
    if check_only:
        for rel in stale:
            print('out of date: data/' + rel.replace(os.sep, '/'))
        return 1 if stale else 0
    for rel in stale:
        print('written: data/' + rel.replace(os.sep, '/'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
