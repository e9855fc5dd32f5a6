"""The host simulator: plays the service's host for the client's tests.

framing  frames of host packets on the TCP byte stream
atoms    the atom-stream encoding: an encoder and a decoder
script   the readable scripts of what the host sends when
record   the record of everything the host sent and received
server   the TCP server and one session per client connection
"""
