"""The exception classes the native module raises.

The module looks each class up by name, calls it with the message and sets ``code``,
``exit_code``, ``hint`` and, where a path is known, ``filename``. The class defaults below are the
values for the error kind each class stands for.
"""


class TarnwhistleError(Exception):
    """Any failure of tarnwhistle."""

    code = "error"
    exit_code = 1

    def __init__(self, message="", *args, code=None, exit_code=None, hint=None, filename=None):
        super().__init__(message, *args)
        self.message = message
        if code is not None:
            self.code = code
        if exit_code is not None:
            self.exit_code = exit_code
        self.hint = hint
        self.filename = filename

    def __str__(self):
        return str(self.message)


class UsageError(TarnwhistleError):
    """A call asked for something that does not exist or gave an invalid option."""

    code = "usage"
    exit_code = 2


class UnknownFormatError(TarnwhistleError):
    """No reader recognised the file."""

    code = "unknown_format"
    exit_code = 3


class CorruptFileError(TarnwhistleError):
    """The file is damaged or is not what its format says."""

    code = "corrupt_file"
    exit_code = 4


class InstrumentIOError(TarnwhistleError):
    """Reading the file failed."""

    code = "io"
    exit_code = 5


class InstrumentFileNotFoundError(InstrumentIOError):
    """The file does not exist."""


class UnsupportedFeatureError(TarnwhistleError):
    """The file uses a valid variant that is not decoded."""

    code = "unsupported_feature"
    exit_code = 6
