"""LightCycler 480 object streams built for the tests: the experiment, its run and protocol, the
acquisition store (base64 of a zlib-compressed object stream), sample information and analyses."""

import base64
import struct
import zlib


def prop(name, value):
    return f'<prop name="{name}">{value}</prop>'


def obj(name, cls, *body):
    return f'<obj name="{name}" class="{cls}">' + "".join(body) + "</obj>"


def lst(name, *items):
    return f'<list name="{name}">' + "".join(items) + "</list>"


def hexd(v):
    return "$" + struct.pack(">d", v).hex().upper()


def store(cycles, sample_count, valid=lambda p, c, ch: True):
    items = []
    for program, cycle, acqs in cycles:
        a = []
        for ch, values, temp in acqs:
            body = [prop("FloPoints", base64.b64encode(struct.pack(f"<{len(values)}f", *values)).decode()),
                    prop("Valid", "1" if valid(program, cycle, ch) else "0"), prop("Channel", ch),
                    prop("ScalingFactor", 2), prop("RefValue", hexd(4.0)), prop("IntgrTime", 0.5)]
            if temp is not None:
                body.append(prop("Temp", hexd(temp)))
            a.append(obj("", "TAcquisition", *body))
        items.append(obj("", "TCycle", prop("Program", program), prop("Cycle", cycle), lst("Acquisitions", *a)))
    xml = obj("root", "HTCAcquisitionStore", prop("SampleCount", sample_count), lst("Cycles", *items))
    return base64.b64encode(zlib.compress(xml.encode())).decode()


def channel(name, ex, em):
    return obj("", "HTCChannel", prop("name", name), prop("ExcitationWL", ex), prop("EmissionWL", em))


def sample_info(pos, name, ch, type_, conc=None, target=None):
    entries = [obj("", "QuantSampleTypeProperty", obj("ChannelProp", "X", prop("ChannelIdx", ch)),
                   prop("SampleType", type_))]
    if conc is not None:
        entries.append(obj("", "QuantConcProperty", obj("ChannelProp", "X", prop("ChannelIdx", ch)),
                           prop("Concentration", conc)))
    if target is not None:
        entries.append(obj("", "TargetName", obj("ChannelProp", "X", prop("ChannelIdx", ch)), prop("name", target)))
    return obj("", "SampleInfo", prop("ContainerPosition", pos),
               obj("SampleProperties", "X", lst("emlist", obj("", "GenSampleEditName", prop("name", name)))),
               obj("ChannelProperties", "X", obj("ChannelProperties", "X",
                                                 lst("emlist", obj("", "ChannelItem", lst("emlist", *entries))))))


def analysis(samples, xwl=465, ewl=510, program=0, name="Abs Quant"):
    return obj("", "Legacy Absolute Quantification Analysis", prop("name", name),
               obj("ChannelRatio", "X", prop("NumeratorXWL", xwl), prop("NumeratorEWL", ewl)),
               obj("ProgramInfo", "X", prop("SelectedProgram", program)),
               obj("AnaSamples", "X", lst("emlist", *[
                   obj("", "QuantSampleB", prop("Pos", p), prop("Call", call), prop("CrossingPoint", cp))
                   for p, call, cp in samples])))


def ixo(cycles, sample_count=4, analyses=(), samples=(), trailer="CHECKSUM 1234", rows=2, cols=2):
    programs = [obj("", "Program", prop("name", "Amplification"), prop("AnalysisMode", "Quantification"),
                    prop("Cycles", 3), obj("Segments", "X", lst("emlist",
                        obj("", "Seg", prop("Target", 95), prop("Hold", 10)),
                        obj("", "Seg", prop("Target", 60), prop("Hold", 30), prop("AcquisitionMode", 1))))),
                obj("", "Program", prop("name", "Melting"), prop("AnalysisMode", "Melting Curves"),
                    obj("Segments", "X", lst("emlist", obj("", "Seg", prop("Target", 65)),
                                             obj("", "Seg", prop("Target", 95), prop("AcquisitionMode", 2)))))]
    run = obj("run", "HTCRun", prop("Technician", "tom"), prop("StartTime", "2020-05-04 10:00"),
              prop("InstrumentName", "LightCycler 480 II"), prop("InstrumentID", "SN1"), prop("name", "plate 1"),
              prop("AcquisitionStore", store(cycles, sample_count)),
              obj("Protocol", "X", obj("Programs", "X", lst("emlist", *programs), prop("SampleVolume", 20),
                                       obj("Container", "X", prop("RowCount", rows), prop("ColCount", cols)),
                                       obj("DetectionFormats", "X", prop("DefFormatName", "SYBR"), lst(
                                           "emlist", obj("", "Fmt", prop("name", "SYBR"), lst(
                                               "emlist", channel("465-510", 465, 510))))))))
    experiment = obj("root", "HTCExperiment", prop("name", "exp"), prop("SWVersion", "LCS480 1.5.1.62"), run,
                     obj("AnlsAndSampleInfo", "X", obj("SampleInfoList", "X", lst("emlist", *samples))),
                     obj("analyses", "X", lst("emlist", *analyses)))
    return ('<?xml version="1.0"?><objectstream signature="IXOS">' + experiment + "</objectstream>\n" + trailer)


def quant_cycles(n=3, positions=4):
    return [(0, c, [(0, [100.0 * (p + 1) + c for p in range(positions)], None)]) for c in range(n)]


