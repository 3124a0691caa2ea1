#!/usr/bin/env python3
"""Checks that the reference model keeps up with the fields of core/Settings.h: each has its name
in reference_trace.py's FIELDS, with its value, and, unless it is one of the model's
NO_REFERENCE, a force there and a run compared with the model.

usage: reference_fields.py REFERENCE_SCRIPT FIELDS RUN_KINDS
  FIELDS     the enumerators of TPotKind before pkFirstUnknown, in value order, comma-separated
             (as the build reads them: cmake/PotKinds.cmake)
  RUN_KINDS  the --kind values of the runs compared with the model, comma-separated

Prints each field that misses something, and exits 1 if any does."""

import contextlib
import importlib
import os
import io
import re
import sys


def load_model(path):
    """The reference model at path, imported from its own folder."""
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def model_name(enumerator):
    """pkAttractive gives ATTRACTIVE, pkSpiralArms SPIRAL_ARMS."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", enumerator[2:]).upper()


def has_force(model, kind):
    try:
        # The model says why it stops; the report below says it for the field.
        with contextlib.redirect_stderr(io.StringIO()):
            model.field_force(kind, 100.5, 50.5, 640, 480, (0.0, 0.0))
    except SystemExit:
        return False
    return True


def problems(model, fields, run_kinds):
    where = "tests/core/reference_trace.py"
    found = []
    if len(model.FIELDS) != len(fields):
        found.append("the reference model has %d fields in FIELDS, core/Settings.h has %d"
                     % (len(model.FIELDS), len(fields)))
    for kind, enumerator in enumerate(fields):
        field = "field %d (%s)" % (kind, enumerator)
        name = model_name(enumerator)
        if getattr(model, name, None) != kind:
            found.append("%s: no %s = %d in FIELDS of %s" % (field, name, kind, where))
            continue
        if kind in model.NO_REFERENCE:
            continue
        if not has_force(model, kind):
            found.append("%s: no force in field_force of %s" % (field, where))
        if kind not in run_kinds:
            found.append("%s: no run with --kind %d compared with the reference model "
                         "(REFERENCE_RUNS in tests/core/CMakeLists.txt)" % (field, kind))
    return found


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    model = load_model(argv[0])
    fields = [f for f in argv[1].split(",") if f]
    run_kinds = {int(k) for k in argv[2].split(",") if k}
    found = problems(model, fields, run_kinds)
    for problem in found:
        print("reference_fields: " + problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
