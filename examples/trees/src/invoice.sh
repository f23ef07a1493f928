#!/bin/sh
# Prints an invoice for one order.
order=$1
# TODO: take the customer's address from CUSTOMERS
zvx read ORDERS "$order"
